// The tests' one UPnP control point over plain sockets, for the renderer and playback tests and
// the benchmarks: SSDP search, HTTP requests, SOAP actions, GENA subscriptions with an event sink,
// and the XML reading they need. It creates its sockets in the calling thread's network namespace,
// so a thread that entered the controller namespace drives the renderer from there. Every operation
// is bounded by a timeout.
//
// Thread use: the free functions are thread-safe; an EventSink is used from one thread (its
// receiver runs on a private thread); an HttpConnection from one thread.
#ifndef TESTS_SUPPORT_UPNP_CONTROL_POINT_H_
#define TESTS_SUPPORT_UPNP_CONTROL_POINT_H_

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

namespace test_support {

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
// Without keep-alive each request asks the server to close the connection.
class HttpConnection {
 public:
  explicit HttpConnection(bool keepAlive = true) : keepAlive_(keepAlive) {}
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;
  HttpResponse Request(const std::string& url,
                       const std::string& method,
                       const Pairs& headers,
                       const std::string& body,
                       Millis timeout);

 private:
  const bool keepAlive_;
  int fd_ = -1;
  std::string hostPort_;
};

struct SsdpReply {
  std::map<std::string, std::string> headers;  // Names in lower case.
  std::string Header(const std::string& lowerName) const;
};
// Sends M-SEARCH for `st` with the MX header `mx` (sent as given, so that a malformed one can be
// tried) `sends` times (twice, as controllers do, by default) from `localAddress` and collects the
// unicast replies for `listen`.
std::vector<SsdpReply> SsdpSearch(const std::string& localAddress,
                                  const std::string& st,
                                  const std::string& mx,
                                  Millis listen,
                                  int sends = 2);

// Listens to SSDP multicast (239.255.255.250:1900) on the interface with `localAddress` from
// construction on; Drain() returns what arrived until `quiet` passes with nothing new.
class SsdpListener {
 public:
  explicit SsdpListener(const std::string& localAddress);
  ~SsdpListener();
  SsdpListener(const SsdpListener&) = delete;
  SsdpListener& operator=(const SsdpListener&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::vector<SsdpReply> Drain(Millis quiet);

 private:
  int fd_ = -1;
};

// Sends `request` exactly as given (for malformed or unusual requests) to `server` over a new
// connection and reads the answer (a HEAD request's answer has no body).
HttpResponse HttpExchange(const Url& server,
                          const std::string& request,
                          Millis timeout = Millis(5000));
// A client that connected, sent `prefix` (the start of a request, e.g. a request line and some
// headers) and then nothing more until it is destroyed, which closes the connection: a slow or
// stalled controller. ok() once connected and sent within `timeout`.
class StalledRequest {
 public:
  StalledRequest(const Url& server, const std::string& prefix, Millis timeout = Millis(5000));
  ~StalledRequest();
  StalledRequest(const StalledRequest&) = delete;
  StalledRequest& operator=(const StalledRequest&) = delete;

  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The text of a SOAP POST of `body` to `path` with SOAPACTION `soapAction`, for HttpExchange.
std::string SoapRequest(const Url& server,
                        const std::string& path,
                        const std::string& soapAction,
                        const std::string& body);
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
// The values are XML-escaped unless `escapeValues` is false (to send markup or entities as is).
std::string SoapEnvelope(const std::string& serviceType,
                         const std::string& action,
                         const Pairs& args,
                         bool escapeValues = true);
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

// A GENA event: the SID and SEQ headers, the properties of the propertyset (text decoded), the
// body as received and when it arrived.
struct EventNotification {
  std::string sid;
  long seq = -1;
  std::map<std::string, std::string> properties;
  std::string body;
  std::chrono::steady_clock::time_point at;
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
  // Waits until `count` events were received (since Start or Clear).
  bool WaitForCount(size_t count, Millis timeout);
  std::vector<EventNotification> Events() const;
  void Clear();

 private:
  void Serve();

  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  std::string address_;
  uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<EventNotification> events_;  // Guarded by lock_.
  size_t consumed_ = 0;                    // Guarded by lock_.
};

// SUBSCRIBE to `eventUrl` with `callbackUrl`; the SID, or empty on failure.
std::string Subscribe(const std::string& eventUrl,
                      const std::string& callbackUrl,
                      Millis timeout = Millis(5000));
// The same SUBSCRIBE, with the answer as it came (status, SID header).
HttpResponse SubscribeRequest(const std::string& eventUrl,
                              const std::string& callbackUrl,
                              Millis timeout = Millis(5000));

// SUBSCRIBE with the SID of an earlier subscription (a renewal, no CALLBACK or NT); the answer as
// it came: 200 with the SID and TIMEOUT headers while the subscription exists.
HttpResponse RenewSubscription(const std::string& eventUrl,
                               const std::string& sid,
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

// Plain-text reading of XML as it was sent (no parser, so exact bytes can be checked): the text of
// the first element named `name` ("" when absent), the names of the elements directly inside the
// first element named `parent`, and one level of unescaping (&lt; &gt; &quot; &apos; &amp;).
std::string XmlElementText(const std::string& xml, const std::string& name);
std::vector<std::string> XmlChildNames(const std::string& xml, const std::string& parent);
std::string XmlUnescape(const std::string& text);

// A device description as a control point reads it after discovery.
struct ServiceUrls {
  std::string scpd;
  std::string control;
  std::string event;
};
struct DeviceDescription {
  std::string location;
  std::string xml;
  std::string udn;
  std::string friendlyName;
  std::map<std::string, ServiceUrls> services;  // By service type, resolved against location.
};
// GET `location` and read the root device; nullopt (and `error`) when that fails.
std::optional<DeviceDescription> FetchDescription(const std::string& location,
                                                  std::string* error = nullptr);
// Searches MediaRenderers from `localAddress` up to `attempts` times (a stack may still be
// announcing itself) and returns the first description that `match` accepts (any when null).
std::optional<DeviceDescription> FindRenderer(
    const std::string& localAddress,
    const std::function<bool(const DeviceDescription&)>& match = nullptr,
    int attempts = 6,
    Millis listen = Millis(1200));

}  // namespace test_support

#endif  // TESTS_SUPPORT_UPNP_CONTROL_POINT_H_
