#ifndef TESTS_SUPPORT_TEST_HTTP_SERVER_H_
#define TESTS_SUPPORT_TEST_HTTP_SERVER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// The byte at `offset` of every generated body: position-dependent, so that data stored at the
// wrong offset (even by a multiple of 1024) shows.
uint8_t ContentByte(int64_t offset);
std::string MakeContent(int64_t offset, int64_t size);

// How the server answers one path.
struct TestRoute {
  int status = 200;
  int64_t size = 0;  // Generated body of this many bytes (ContentByte).
  std::shared_ptr<const std::string> body = nullptr;  // Or this body, when set.
  bool honorRange = true;         // false: answer 200 with the whole body to a Range request.
  bool sendLength = true;         // false: no Content-Length; the body ends when the server closes.
  std::string location = {};      // Location header (for a 3xx status).
  int64_t stallAfter = -1;        // Body bytes sent before holding the connection silent.
  int64_t dropAfter = -1;         // Body bytes sent before closing the connection.
  size_t chunkSize = 256 * 1024;  // Throttling: bytes per send...
  int pauseMs = 0;                // ...and the pause after each.
  std::string contentType = "application/octet-stream";
};

// The tests' one HTTP/1.1 media server. It listens on an ephemeral port of one IPv4 address
// (127.0.0.1 by default; a namespace's address for the end-to-end tests, in the network namespace
// of the thread that calls Start()), serves byte ranges "bytes=<first>-[<last>]" and can stall,
// drop the connection, omit the length, redirect, throttle, ignore ranges and answer any status.
// One thread per connection; every connection is closed after its answer. Unknown paths get 404.
// Every socket wait is bounded, and Stop() (or the destructor) ends stalls and joins every thread.
//
// Set routes and start/stop from one thread; Requests() and ReleaseStalls() from any.
class TestHttpServer {
 public:
  struct Request {
    std::string path;
    std::string range;  // The Range header's value, empty when absent.
  };

  TestHttpServer();
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  bool Start(const std::string& address = "127.0.0.1");
  void Stop();

  uint16_t port() const { return port_; }
  std::string Url(const std::string& path) const;

  void SetRoute(const std::string& path, TestRoute route);
  std::vector<Request> Requests();
  // Lets stalled answers go on.
  void ReleaseStalls();

 private:
  void AcceptLoop();
  void Serve(int fd);
  bool SendAll(int fd, const char* data, size_t size);
  bool WaitWhileStalled();

  int listenFd_ = -1;
  std::string address_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;

  std::mutex lock_;
  std::condition_variable wake_;
  std::map<std::string, TestRoute> routes_;  // Guarded by lock_.
  std::vector<Request> requests_;            // Guarded by lock_.
  std::vector<std::thread> connections_;     // Guarded by lock_.
  bool released_ = false;                    // Guarded by lock_.
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_TEST_HTTP_SERVER_H_
