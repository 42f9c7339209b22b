// A small HTTP/1.1 media server for the end-to-end tests: it listens on a given IPv4 address (the
// controller namespace's, so that the renderer fetches the media over the veth pair), serves byte
// ranges, and can answer any status, throttle, or drop the connection after some bytes. One thread
// per connection; every connection is closed after its answer; every wait is bounded.
//
// Sockets live in the network namespace of the thread that calls Start(). Used from one thread;
// Requests() from any.
#ifndef TESTS_PLAYBACK_MEDIA_HTTP_SERVER_H_
#define TESTS_PLAYBACK_MEDIA_HTTP_SERVER_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace playback_test {

struct MediaRoute {
  int status = 200;
  std::shared_ptr<const std::string> body;
  int64_t dropAfter = -1;      // Body bytes sent before the connection is closed.
  int64_t bytesPerSecond = 0;  // 0: as fast as the socket takes it.
};

class MediaHttpServer {
 public:
  struct Request {
    std::string path;
    std::string range;  // The Range header, empty when absent.
  };

  MediaHttpServer() = default;
  ~MediaHttpServer();
  MediaHttpServer(const MediaHttpServer&) = delete;
  MediaHttpServer& operator=(const MediaHttpServer&) = delete;

  bool Start(const std::string& address);
  void Stop();
  std::string Url(const std::string& path) const;

  void SetRoute(const std::string& path, MediaRoute route);
  std::vector<Request> Requests();

 private:
  void AcceptLoop();
  void Serve(int fd);

  int listenFd_ = -1;
  std::string address_;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;

  std::mutex lock_;
  std::map<std::string, MediaRoute> routes_;  // Guarded by lock_.
  std::vector<Request> requests_;             // Guarded by lock_.
  std::vector<std::thread> connections_;      // Guarded by lock_.
};

}  // namespace playback_test

#endif  // TESTS_PLAYBACK_MEDIA_HTTP_SERVER_H_
