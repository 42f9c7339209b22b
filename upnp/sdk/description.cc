/*
 * Builds the device description XML by appending to one string. AppendLine() writes preformatted
 * markup, and AppendElement() writes one element with escaped text; both indent two spaces per
 * depth and end with CRLF. The required fields are always written, even when empty. modelNumber,
 * presentationURL, the two DLNA elements and the service list appear only when they are non-empty.
 * Service URLs are written as each Service reports them.
 */
#include "upnp/sdk/description.h"

#include "upnp/sdk/device_host.h"
#include "upnp/sdk/service.h"
#include "upnp/sdk/xml_util.h"

namespace upnp::sdk {

namespace {

constexpr char kCrLf[] = "\r\n";
constexpr char kDlnaNamespace[] = "urn:schemas-dlna-org:device-1-0";

// Depth 2 gives four spaces, as in `    <modelName>N</modelName>\r\n`. `name` is written as it
// stands; only the text is escaped.
void AppendElement(std::string& out, int depth, const char* name, std::string_view text) {
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += '<';
  out += name;
  out += '>';
  AppendXmlEscaped(out, text, XmlEscape::kText);
  out += "</";
  out += name;
  out += '>';
  out += kCrLf;
}

void AppendLine(std::string& out, int depth, std::string_view line) {
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += line;
  out += kCrLf;
}

}  // namespace

std::string BuildDeviceDescription(const DeviceDescription& d,
                                   const std::vector<std::shared_ptr<Service>>& services) {
  std::string out;
  AppendLine(out, 0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  AppendLine(out, 0,
             std::string("<root xmlns=\"urn:schemas-upnp-org:device-1-0\" xmlns:dlna=\"") +
                 kDlnaNamespace + "\">");
  AppendLine(out, 1, "<specVersion>");
  AppendElement(out, 2, "major", "1");
  AppendElement(out, 2, "minor", "0");
  AppendLine(out, 1, "</specVersion>");
  AppendLine(out, 1, "<device>");
  AppendElement(out, 2, "deviceType", d.deviceType);
  AppendElement(out, 2, "friendlyName", d.friendlyName);
  AppendElement(out, 2, "manufacturer", d.manufacturer);
  AppendElement(out, 2, "manufacturerURL", d.manufacturerURL);
  AppendElement(out, 2, "modelDescription", d.modelDescription);
  AppendElement(out, 2, "modelName", d.modelName);
  AppendElement(out, 2, "modelURL", d.modelURL);
  // Optional fields are left out entirely when empty, whereas the required ones above still
  // produce empty elements such as `<manufacturerURL></manufacturerURL>`.
  if (!d.modelNumber.empty()) {
    AppendElement(out, 2, "modelNumber", d.modelNumber);
  }
  AppendElement(out, 2, "serialNumber", d.serialNumber);
  // The stored uuid has no prefix; the UDN element adds `uuid:`.
  AppendElement(out, 2, "UDN", "uuid:" + d.uuid);
  if (!d.presentationURL.empty()) {
    AppendElement(out, 2, "presentationURL", d.presentationURL);
  }
  if (!d.dlnaDoc.empty()) {
    // Written as one raw line because the element carries its own namespace attribute, which
    // AppendElement() cannot write. The value is escaped separately.
    AppendLine(out, 2,
               std::string("<dlna:X_DLNADOC xmlns:dlna=\"") + kDlnaNamespace + "\">" +
                   EscapeXmlText(d.dlnaDoc) + "</dlna:X_DLNADOC>");
  }
  if (!d.dlnaCap.empty()) {
    AppendLine(out, 2,
               std::string("<dlna:X_DLNACAP xmlns:dlna=\"") + kDlnaNamespace + "\">" +
                   EscapeXmlText(d.dlnaCap) + "</dlna:X_DLNACAP>");
  }
  // A device with no services gets no serviceList element at all.
  if (!services.empty()) {
    AppendLine(out, 2, "<serviceList>");
    // Services appear in the order given. DeviceHost passes them in the order they were added.
    for (const auto& s : services) {
      AppendLine(out, 3, "<service>");
      AppendElement(out, 4, "serviceType", s->GetServiceType());
      AppendElement(out, 4, "serviceId", s->GetServiceID());
      AppendElement(out, 4, "SCPDURL", s->GetSCPDURL());
      AppendElement(out, 4, "controlURL", s->GetControlURL());
      AppendElement(out, 4, "eventSubURL", s->GetEventSubURL());
      AppendLine(out, 3, "</service>");
    }
    AppendLine(out, 2, "</serviceList>");
  }
  AppendLine(out, 1, "</device>");
  AppendLine(out, 0, "</root>");
  return out;
}

}  // namespace upnp::sdk
