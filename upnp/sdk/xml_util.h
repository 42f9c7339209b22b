#ifndef UPNP_SDK_XML_UTIL_H_
#define UPNP_SDK_XML_UTIL_H_

#include <string>
#include <string_view>

namespace upnp::sdk {

enum class XmlEscape {
  kText,       // &, <, > and ": element text in descriptions.
  kAttribute,  // &, <, ", CR, LF and TAB, but not >: attribute values in LastChange.
};

// Appends `text` to `out` with the characters of `mode` replaced by entities. Any thread.
void AppendXmlEscaped(std::string& out, std::string_view text, XmlEscape mode);

// `text` escaped as XML text (XmlEscape::kText).
std::string EscapeXmlText(std::string_view text);

}  // namespace upnp::sdk

#endif  // UPNP_SDK_XML_UTIL_H_
