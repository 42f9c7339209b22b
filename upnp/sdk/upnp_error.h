#ifndef UPNP_SDK_UPNP_ERROR_H_
#define UPNP_SDK_UPNP_ERROR_H_

namespace upnp::sdk {

// A UPnP error answered to a controller: its code and the exact text sent with it. Code 0 is no
// error.
struct UPnPError {
  int code = 0;
  const char* text = "";
};

// Every UPnP error this program answers, in one table. Some codes carry two texts: the layer and
// the renderer each answer with their own, and controllers see them as they are here.
// The layer (upnp/sdk):
inline constexpr UPnPError kInvalidAction{401, "Invalid Action"};  // No such action in the SCPD.
inline constexpr UPnPError kInvalidArgs{402, "Invalid or Missing Args"};
inline constexpr UPnPError kActionFailed{501, "Action Failed"};  // A failure without an error.
inline constexpr UPnPError kInvalidName{701, "Invalid Name"};  // A value outside its allowed list.
// The renderer:
inline constexpr UPnPError kNoSuchAction{401, "No Such Action."};  // Not a state-variable query.
inline constexpr UPnPError kRenderingControlInvalidInstanceId{702, "Not valid InstanceID"};
inline constexpr UPnPError kNoSuchConnection{706, "No Such Connection."};
inline constexpr UPnPError kAVTransportInvalidInstanceId{718, "Not valid InstanceID"};
inline constexpr UPnPError kNonAllowedUse{721, "Non-allowed use"};  // The renderer is revoked.

}  // namespace upnp::sdk

#endif  // UPNP_SDK_UPNP_ERROR_H_
