#include "upnp/upnp_render_description.h"

#include <unistd.h>

namespace upnp {

std::string FriendlyNameFromHostName(std::string_view hostName) {
  std::string name;
  name.reserve(hostName.size() * 2 + 8);
  for (char c : hostName) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      name.push_back(c);
    } else {
      name.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      name.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  name += "的Zemor";
  return name;
}

std::string LocalFriendlyName() {
  char host[256] = {};
  if (gethostname(host, 255) != 0) {
    host[0] = '\0';
  }
  return FriendlyNameFromHostName(host);
}

sdk::DeviceDescription MakeRenderDescription() {
  sdk::DeviceDescription description;
  description.deviceType = kMediaRendererType;
  description.friendlyName = LocalFriendlyName();
  description.manufacturer = "ZeMor-Inc.";
  description.manufacturerURL = kMakerWebAddress;
  description.modelDescription = "Zemor";
  description.modelName = "Zemor Media Render Device";
  description.modelURL = kMakerWebAddress;
  description.port = 0;
  return description;
}

}  // namespace upnp
