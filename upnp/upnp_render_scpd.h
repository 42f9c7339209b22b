#ifndef UPNP_UPNP_RENDER_SCPD_H_
#define UPNP_UPNP_RENDER_SCPD_H_

#include <string_view>

namespace upnp {

// The renderer's service descriptions as they are handed to the UPnP stack and served: UTF-8,
// lines separated by CR LF. AVTransport and RenderingControl indent with three spaces per level
// and quote the namespace with double quotes; ConnectionManager indents with tabs and quotes it
// with single quotes. Static storage; any thread.
std::string_view AVTransportScpd();
std::string_view ConnectionManagerScpd();
std::string_view RenderingControlScpd();

// "SinkProtocolInfo": 49 protocol-info entries joined by commas, 1 205 characters.
std::string_view SinkProtocolInfo();

}  // namespace upnp

#endif  // UPNP_UPNP_RENDER_SCPD_H_
