// A small UPnP control point over plain sockets, for the renderer's tests and benchmark: SSDP
// search, HTTP requests, SOAP actions, GENA subscriptions with an event sink, and the XML reading
// they need. It creates its sockets in the calling thread's network namespace, so a thread that
// entered the controller namespace drives the renderer from there. Every operation is bounded by a
// timeout.
//
// Thread use: the free functions are thread-safe; an EventSink is used from one thread (its
// receiver runs on a private thread); an HttpConnection from one thread.
#ifndef TESTS_RENDERER_UPNP_TEST_CLIENT_H_
#define TESTS_RENDERER_UPNP_TEST_CLIENT_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace renderer_test {

using Millis = std::chrono::milliseconds;
using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Url {
  std::string host;
  uint16_t port = 80;
  std::string path = "/";  // With the query.
};
std::optional<Url> ParseUrl(const std::string& url);
// `ref` ("/AVTransport/x/control.xml", "rel/x" or a full URL) against a base URL.
std::string ResolveUrl(const std::string& base, const std::string& ref);

struct HttpResponse {
  int status = 0;  // 0: no answer; see error.
  std::string reason;
  std::map<std::string, std::string> headers;  // Names in lower case.
  std::string body;
  std::string error;
  std::string Header(const std::string& lowerName) const;
};

// One request over a new connection (Connection: close).
HttpResponse HttpRequest(const std::string& url,
                         const std::string& method,
                         const Pairs& headers = {},
                         const std::string& body = "",
                         Millis timeout = Millis(5000));

// A keep-alive connection for repeated requests to one host (reconnects when the server closed).
class HttpConnection {
 public:
  HttpConnection() = default;
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;
  HttpResponse Request(const std::string& url,
                       const std::string& method,
                       const Pairs& headers,
                       const std::string& body,
                       Millis timeout);

 private:
  int fd_ = -1;
  std::string hostPort_;
};

struct SsdpReply {
  std::map<std::string, std::string> headers;  // Names in lower case.
  std::string Header(const std::string& lowerName) const;
};
// Sends M-SEARCH for `st` (twice, as controllers do) from `localAddress` and collects the unicast
// replies for `listen`.
std::vector<SsdpReply> SsdpSearch(const std::string& localAddress,
                                  const std::string& st,
                                  int mx,
                                  Millis listen);
// Sends M-SEARCH for `st` from `localAddress` every `resendEvery` (on one socket, so a late
// answer to an earlier search counts) until the first reply, at most `timeout`. A renderer that
// is still starting answers as soon as it is up (after its random delay of up to `mx` s).
std::optional<SsdpReply> SsdpFirstReply(const std::string& localAddress,
                                        const std::string& st,
                                        int mx,
                                        Millis resendEvery,
                                        Millis timeout);

struct SoapResult {
  int httpStatus = 0;
  int errorCode = 0;  // UPnP error code of a fault; 0 on success.
  std::string errorDescription;
  Pairs out;          // Out-arguments in the order received.
  std::string error;  // Transport or parse failure.
  std::string Out(const std::string& name) const;
  bool Has(const std::string& name) const;
};
std::string SoapEnvelope(const std::string& serviceType,
                         const std::string& action,
                         const Pairs& args);
SoapResult ParseSoapResponse(const HttpResponse& response, const std::string& action);
// With `connection`, the request goes over it (keep-alive); otherwise over a new connection.
// DIDL-Lite as the phone app sends it, with its four extra elements in its own namespace (the
// user "小明" on "Pixel 7").
std::string PhoneMetadata(const std::string& title,
                          const std::string& md5Hex,
                          int durationSeconds,
                          int64_t size);

SoapResult SoapCall(const std::string& controlUrl,
                    const std::string& serviceType,
                    const std::string& action,
                    const Pairs& args,
                    Millis timeout = Millis(5000),
                    HttpConnection* connection = nullptr);

// A GENA event: the SID and SEQ headers and the properties of the propertyset, text decoded.
struct EventNotification {
  std::string sid;
  long seq = -1;
  std::map<std::string, std::string> properties;
};

// Receives NOTIFY requests on `localAddress` (any free port) and answers 200.
class EventSink {
 public:
  EventSink() = default;
  ~EventSink();
  EventSink(const EventSink&) = delete;
  EventSink& operator=(const EventSink&) = delete;

  bool Start(const std::string& localAddress);
  std::string CallbackUrl() const;
  // Waits for an event (received since Start, not yet consumed by an earlier Wait) that matches;
  // the events before it are consumed too.
  std::optional<EventNotification> WaitFor(
      const std::function<bool(const EventNotification&)>& match,
      Millis timeout);

 private:
  void Serve();

  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  std::string address_;
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<EventNotification> events_;  // Guarded by lock_.
  size_t consumed_ = 0;                    // Guarded by lock_.
};

// SUBSCRIBE to `eventUrl` with `callbackUrl`; the SID, or empty on failure.
std::string Subscribe(const std::string& eventUrl,
                      const std::string& callbackUrl,
                      Millis timeout = Millis(5000));

// LastChange "<Event><InstanceID val="0"><Name [attrs] val="..."/>..." as name -> attributes
// (attribute "val" holds the value).
std::map<std::string, std::map<std::string, std::string>> ParseLastChange(const std::string& text);

// A parsed XML element tree (namespaces dropped: names are local names).
struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;  // Concatenated direct text.
  std::vector<XmlElement> children;
  const XmlElement* Child(const std::string& childName) const;
  std::string ChildText(const std::string& childName) const;
  std::vector<const XmlElement*> Children(const std::string& childName) const;
};
std::optional<XmlElement> ParseXml(const std::string& text);

}  // namespace renderer_test

#endif  // TESTS_RENDERER_UPNP_TEST_CLIENT_H_
