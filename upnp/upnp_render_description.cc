/*
 * Builds the description the renderer publishes. It holds fixed maker and model fields, a port of
 * 0, and a friendly name made from the machine's host name plus a fixed suffix.
 */
#include "upnp/upnp_render_description.h"

#include <unistd.h>

#include "base/utf8.h"

namespace upnp {

std::string FriendlyNameFromHostName(std::string_view hostName) {
  std::string name;
  name.reserve(hostName.size() * 2 + 8);
  for (char c : hostName) {
    // For example, the byte 0xE9 becomes U+00E9, which is two UTF-8 bytes; this is why the reserve
    // doubles the host name's size.
    base::AppendUtf8(static_cast<unsigned char>(c), name);  // Each byte is a Latin-1 character.
  }
  name += "的Zemor";
  return name;
}

std::string LocalFriendlyName() {
  char host[256] = {};
  // gethostname may write only 255 of the 256 zeroed bytes, so the last byte keeps the name
  // terminated even when it is cut short. On failure the friendly name is the suffix alone.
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
