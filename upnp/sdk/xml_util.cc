#include "upnp/sdk/xml_util.h"

namespace upnp::sdk {

namespace {

// The entity that stands for `c` in `mode`, or null when `c` stays as it is.
const char* Entity(char c, XmlEscape mode) {
  const bool text = mode == XmlEscape::kText;
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '"':
      return "&quot;";
    case '>':
      return text ? "&gt;" : nullptr;
    case '\r':
      return text ? nullptr : "&#xD;";
    case '\n':
      return text ? nullptr : "&#xA;";
    case '\t':
      return text ? nullptr : "&#x9;";
    default:
      return nullptr;
  }
}

}  // namespace

void AppendXmlEscaped(std::string& out, std::string_view text, XmlEscape mode) {
  for (char c : text) {
    if (const char* entity = Entity(c, mode)) {
      out += entity;
    } else {
      out += c;
    }
  }
}

std::string EscapeXmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendXmlEscaped(out, text, XmlEscape::kText);
  return out;
}

}  // namespace upnp::sdk
