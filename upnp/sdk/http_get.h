#ifndef UPNP_SDK_HTTP_GET_H_
#define UPNP_SDK_HTTP_GET_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace upnp::sdk {

// A GET or HEAD request for a path the device host does not serve itself (anything but the
// description and the SCPDs), handed to DeviceHost::ProcessHttpGetRequest().
struct HttpGetRequest {
  std::string method;                          // "GET" or "HEAD".
  std::string path;                            // Decoded path, without the query: "/thumb".
  std::map<std::string, std::string> query;    // Decoded query fields; empty without a query.
  std::map<std::string, std::string> headers;  // Names in lower case.
  std::string peerAddress;                     // "192.0.2.2".
};

// What the handler answers when it returns kSuccess (the default is 200 with an empty body).
// Other results become: kNoSuchItem 404, kPermissionDenied 403, anything else 500.
// For HEAD, the body only sets Content-Length.
struct HttpGetResponse {
  int status = 200;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // Extra headers, in order.
};

}  // namespace upnp::sdk

#endif  // UPNP_SDK_HTTP_GET_H_
