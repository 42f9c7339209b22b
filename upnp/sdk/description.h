#ifndef UPNP_SDK_DESCRIPTION_H_
#define UPNP_SDK_DESCRIPTION_H_

#include <memory>
#include <string>
#include <vector>

namespace upnp::sdk {

struct DeviceDescription;
class Service;

// The root device description document: UDA 1.0, two-space indentation, CRLF line ends, service
// URLs as absolute paths, no URLBase and no icons. Any thread.
std::string BuildDeviceDescription(const DeviceDescription& description,
                                   const std::vector<std::shared_ptr<Service>>& services);

}  // namespace upnp::sdk

#endif  // UPNP_SDK_DESCRIPTION_H_
