#ifndef UPNP_UPNP_RENDER_DESCRIPTION_H_
#define UPNP_UPNP_RENDER_DESCRIPTION_H_

#include <string>
#include <string_view>

#include "upnp/sdk/device_host.h"

namespace upnp {

// The maker's web address, written as both the manufacturer and the model URL.
inline constexpr char kMakerWebAddress[] = "http://www.zemor.example/";

inline constexpr char kMediaRendererType[] = "urn:schemas-upnp-org:device:MediaRenderer:1";
inline constexpr char kAVTransportType[] = "urn:schemas-upnp-org:service:AVTransport:1";
inline constexpr char kConnectionManagerType[] = "urn:schemas-upnp-org:service:ConnectionManager:1";
inline constexpr char kRenderingControlType[] = "urn:schemas-upnp-org:service:RenderingControl:1";

// The friendly name for a host name: each byte of the host name taken as one character (so bytes
// above 0x7F become U+0080..U+00FF), then the suffix "的Zemor", as UTF-8.
std::string FriendlyNameFromHostName(std::string_view hostName);

// The machine's host name (at most 255 bytes) as FriendlyNameFromHostName() shows it.
std::string LocalFriendlyName();

// The renderer's description fields: everything not listed stays empty, the UUID is left to the
// stack (fresh per device object), the HTTP port is picked by the stack.
sdk::DeviceDescription MakeRenderDescription();

}  // namespace upnp

#endif  // UPNP_UPNP_RENDER_DESCRIPTION_H_
