#ifndef UPNP_SDK_SOAP_REQUEST_H_
#define UPNP_SDK_SOAP_REQUEST_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "upnp/sdk/scpd.h"
#include "upnp/sdk/upnp_error.h"

namespace upnp::sdk {

// Largest SOAP or HTTP request body accepted; above it the answer is 413. Generous enough for
// real DIDL-Lite metadata in SetAVTransportURI.
inline constexpr size_t kMaxRequestBodyBytes = 256 * 1024;

// True when a request body carries a document type declaration or an entity declaration, which
// SOAP forbids; such bodies are refused before any XML parser sees them (entity-expansion bombs).
bool HasDocumentTypeDeclaration(std::string_view body);

// The (name, text) children of the action element inside a SOAP envelope's Body, in order:
// names without prefix, texts entity-decoded and not trimmed. Null when the body is not such an
// envelope. Any thread.
std::optional<std::vector<std::pair<std::string, std::string>>> ParseSoapArguments(
    std::string_view body);

// The first check that `arguments` fail for `action`, as a UPnP error (kInvalidAction is the
// caller's): kInvalidName when a value is outside its variable's allowed list, then kInvalidArgs
// when an in-argument is missing. Extra arguments are ignored. Code 0 when the request may go to
// the handler.
UPnPError CheckArguments(const Scpd& scpd,
                         const ScpdAction& action,
                         const std::vector<std::pair<std::string, std::string>>& arguments);

}  // namespace upnp::sdk

#endif  // UPNP_SDK_SOAP_REQUEST_H_
