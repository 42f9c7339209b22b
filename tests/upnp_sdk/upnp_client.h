#ifndef TESTS_UPNP_SDK_UPNP_CLIENT_H_
#define TESTS_UPNP_SDK_UPNP_CLIENT_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A minimal control point over real sockets for the device-host tests: raw HTTP exchanges,
// SOAP calls, SSDP M-SEARCH and a GENA event sink. Sockets live in the network namespace of the
// thread that creates them. Every call is bounded by a timeout.
namespace upnp_sdk_test {

using Clock = std::chrono::steady_clock;
inline constexpr std::chrono::milliseconds kIoTimeout{5000};

struct HttpResponse {
  bool received = false;
  int status = 0;
  std::map<std::string, std::string> headers;  // Lower-case names.
  std::vector<std::string> headerLines;        // As received.
  std::string body;
  std::string Header(const std::string& lowerName) const;
};

struct Url {
  std::string host;
  uint16_t port = 0;
  std::string path;
};
Url ParseUrl(const std::string& url);

// Sends `request` as is and reads the answer until the server closes or Content-Length is met.
HttpResponse HttpExchange(const std::string& host,
                          uint16_t port,
                          const std::string& request,
                          std::chrono::milliseconds timeout = kIoTimeout);
HttpResponse HttpGet(const Url& base, const std::string& path);

// A SOAP request for `action` of `serviceType` at `controlPath`; `arguments` become the action
// element's children in the given order.
std::string SoapBody(const std::string& serviceType,
                     const std::string& action,
                     const std::vector<std::pair<std::string, std::string>>& arguments);
std::string SoapRequest(const Url& base,
                        const std::string& controlPath,
                        const std::string& soapAction,
                        const std::string& body);
HttpResponse SoapCall(const Url& base,
                      const std::string& controlPath,
                      const std::string& serviceType,
                      const std::string& action,
                      const std::vector<std::pair<std::string, std::string>>& arguments);

// Text of the first element named `name` (no prefix matching), or "" when absent.
std::string XmlElementText(const std::string& xml, const std::string& name);
// Names of the elements directly inside the first element named `parent`, in order.
std::vector<std::string> XmlChildNames(const std::string& xml, const std::string& parent);
// Undoes one level of XML escaping (&lt; &gt; &quot; &apos; &amp;).
std::string XmlUnescape(const std::string& text);

// Multicasts one M-SEARCH from `localAddress` and collects the unicast answers for `wait`.
std::vector<std::map<std::string, std::string>> MSearch(const std::string& localAddress,
                                                        const std::string& searchTarget,
                                                        std::chrono::milliseconds wait,
                                                        const std::string& mx = "1");

// Accepts GENA NOTIFYs on address:port and records them.
class EventSink {
 public:
  struct Event {
    Clock::time_point at;
    std::string sid;
    int seq = -1;
    std::string body;
  };

  // Binds in the calling thread's namespace; serves on a thread of its own.
  EventSink(const std::string& address, uint16_t port);
  ~EventSink();
  EventSink(const EventSink&) = delete;
  EventSink& operator=(const EventSink&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::string CallbackUrl(const std::string& path = "/event") const;
  bool WaitForEvents(size_t count, std::chrono::milliseconds timeout);
  std::vector<Event> Events() const;
  void Clear();

 private:
  void Serve();

  const std::string address_;
  const uint16_t port_;
  int fd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Event> events_;  // Guarded by lock_.
};

// Listens to SSDP multicast (239.255.255.250:1900) on the interface with `localAddress` from
// construction on; Drain() returns what arrived.
class SsdpListener {
 public:
  explicit SsdpListener(const std::string& localAddress);
  ~SsdpListener();
  SsdpListener(const SsdpListener&) = delete;
  SsdpListener& operator=(const SsdpListener&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Messages received until `wait` passes with nothing new.
  std::vector<std::map<std::string, std::string>> Drain(std::chrono::milliseconds wait);

 private:
  int fd_ = -1;
};

// SUBSCRIBE to `eventPath`; returns the response (SID header on success).
HttpResponse Subscribe(const Url& base, const std::string& eventPath, const std::string& callback);

}  // namespace upnp_sdk_test

#endif  // TESTS_UPNP_SDK_UPNP_CLIENT_H_
