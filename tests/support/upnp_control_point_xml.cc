// The XML side of the test control point: SOAP envelopes and answers, LastChange, a small DOM.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "tests/support/upnp_control_point.h"

namespace test_support {

namespace {

// Copies a libxml2 node into `out` recursively; `node->name` is the local name, so namespace
// prefixes vanish. Attribute values are read with entity substitution, and the text of text and
// CDATA children is appended in order, so "a<b/>c" gives the text "ac". Comments and processing
// instructions are dropped.
void Convert(xmlNodePtr node, XmlElement& out) {
  out.name = reinterpret_cast<const char*>(node->name);
  for (xmlAttrPtr a = node->properties; a; a = a->next) {
    xmlChar* v = xmlNodeListGetString(node->doc, a->children, 1);
    // A null attribute string becomes "" so that every attribute still gets a key.
    out.attributes[reinterpret_cast<const char*>(a->name)] = v ? reinterpret_cast<char*>(v) : "";
    xmlFree(v);
  }
  for (xmlNodePtr c = node->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      out.children.emplace_back();
      Convert(c, out.children.back());
    } else if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      out.text += reinterpret_cast<const char*>(c->content);
    }
  }
}

}  // namespace

// Returns the first out-argument with that name, or the marker "<absent>" so a test can tell a
// missing argument from an empty one.
std::string SoapResult::Out(const std::string& name) const {
  for (const auto& [n, v] : out) {
    if (n == name) {
      return v;
    }
  }
  return "<absent>";
}

bool SoapResult::Has(const std::string& name) const {
  return std::any_of(out.begin(), out.end(), [&](const auto& p) { return p.first == name; });
}

namespace {
// Escapes only &, <, > and "; other characters, including the apostrophe, pass through unchanged.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}
}  // namespace

// Element names, `action` and `serviceType` go in unescaped; only the argument values pass through
// Escape, and only when `escapeValues` is true.
std::string SoapEnvelope(const std::string& serviceType,
                         const std::string& action,
                         const Pairs& args,
                         bool escapeValues) {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<s:Envelope "
      "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
      action + " xmlns:u=\"" + serviceType + "\">";
  for (const auto& [name, value] : args) {
    body += "<" + name + ">" + (escapeValues ? Escape(value) : value) + "</" + name + ">";
  }
  body += "</u:" + action + "></s:Body></s:Envelope>";
  return body;
}

// The checks run in order: transport failure (status 0), unparsable body or no Body, Fault, and
// then the `<action>Response` element. A fault returns without filling `out`.
SoapResult ParseSoapResponse(const HttpResponse& response, const std::string& action) {
  SoapResult result;
  result.httpStatus = response.status;
  if (response.status == 0) {
    result.error = response.error;
    return result;
  }
  std::optional<XmlElement> root = ParseXml(response.body);
  const XmlElement* body = root ? root->Child("Body") : nullptr;
  if (!body) {
    result.error = "no SOAP body in: " + response.body.substr(0, 200);
    return result;
  }
  if (const XmlElement* fault = body->Child("Fault")) {
    const XmlElement* detail = fault->Child("detail");
    const XmlElement* upnpError = detail ? detail->Child("UPnPError") : nullptr;
    if (upnpError) {
      // atoi gives 0 for a non-numeric code, and also for the "<absent>" text ChildText returns
      // when errorCode is missing.
      result.errorCode = std::atoi(upnpError->ChildText("errorCode").c_str());
      result.errorDescription = upnpError->ChildText("errorDescription");
    } else {
      result.error = "fault without UPnPError";
    }
    return result;
  }
  // For the action "Play", the element matched is "PlayResponse", under any namespace prefix,
  // because Convert keeps local names.
  const XmlElement* reply = body->Child(action + "Response");
  if (!reply) {
    result.error = "no " + action + "Response";
    return result;
  }
  // Each direct child becomes one pair (name, decoded text), in document order; nested markup
  // inside an argument contributes only to that child's own tree, not to its text.
  for (const XmlElement& arg : reply->children) {
    result.out.emplace_back(arg.name, arg.text);
  }
  return result;
}

// For example, `<Event><InstanceID val="0"><Volume channel="Master"
// val="5"/></InstanceID></Event>` gives {"Volume": {"channel": "Master", "val": "5"}}. An
// unparsable text gives an empty map.
std::map<std::string, std::map<std::string, std::string>> ParseLastChange(const std::string& text) {
  std::map<std::string, std::map<std::string, std::string>> vars;
  std::optional<XmlElement> root = ParseXml(text);
  if (!root) {
    return vars;
  }
  for (const XmlElement* instance : root->Children("InstanceID")) {
    for (const XmlElement& variable : instance->children) {
      // Variables are keyed by name alone, so a variable repeated in a later InstanceID replaces
      // the earlier one's attributes.
      vars[variable.name] = variable.attributes;
    }
  }
  return vars;
}

const XmlElement* XmlElement::Child(const std::string& childName) const {
  for (const XmlElement& c : children) {
    if (c.name == childName) {
      return &c;
    }
  }
  return nullptr;
}

std::string XmlElement::ChildText(const std::string& childName) const {
  const XmlElement* c = Child(childName);
  // Returns "<absent>" rather than "" for a missing child, matching SoapResult::Out.
  return c ? c->text : "<absent>";
}

std::vector<const XmlElement*> XmlElement::Children(const std::string& childName) const {
  std::vector<const XmlElement*> out;
  for (const XmlElement& c : children) {
    if (c.name == childName) {
      out.push_back(&c);
    }
  }
  return out;
}

std::optional<XmlElement> ParseXml(const std::string& text) {
  // XML_PARSE_NONET stops libxml2 from fetching external resources, and the two NO flags keep
  // parse diagnostics off the test output.
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "doc.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) {
    return std::nullopt;
  }
  XmlElement root;
  Convert(xmlDocGetRootElement(doc), root);
  // The tree is fully copied into std::string values before the document is freed, so the result
  // holds no libxml2 pointers.
  xmlFreeDoc(doc);
  return root;
}

std::optional<DeviceDescription> FetchDescription(const std::string& location, std::string* error) {
  HttpResponse response = HttpRequest(location, "GET");
  // A non-200 answer is not parsed, so it ends up in the same "no device" error path as a body
  // without a device element.
  std::optional<XmlElement> root = response.status == 200 ? ParseXml(response.body) : std::nullopt;
  const XmlElement* device = root ? root->Child("device") : nullptr;
  if (!device) {
    if (error) {
      *error = "no device description at " + location + " (HTTP " +
               std::to_string(response.status) + ") " + response.error;
    }
    return std::nullopt;
  }
  DeviceDescription description;
  description.location = location;
  description.xml = response.body;
  description.udn = device->ChildText("UDN");
  description.friendlyName = device->ChildText("friendlyName");
  if (const XmlElement* services = device->Child("serviceList")) {
    for (const XmlElement* service : services->Children("service")) {
      // Services are keyed by serviceType, so a second service of the same type replaces the
      // first. Each URL is resolved against `location`.
      description.services[service->ChildText("serviceType")] = {
          ResolveUrl(location, service->ChildText("SCPDURL")),
          ResolveUrl(location, service->ChildText("controlURL")),
          ResolveUrl(location, service->ChildText("eventSubURL"))};
    }
  }
  return description;
}

std::optional<DeviceDescription> FindRenderer(
    const std::string& localAddress,
    const std::function<bool(const DeviceDescription&)>& match,
    int attempts,
    Millis listen) {
  // Each attempt is a fresh search with MX "1". A reply whose description cannot be fetched or is
  // rejected by `match` is skipped, not retried.
  for (int attempt = 0; attempt < attempts; ++attempt) {
    for (const SsdpReply& reply :
         SsdpSearch(localAddress, "urn:schemas-upnp-org:device:MediaRenderer:1", "1", listen)) {
      std::optional<DeviceDescription> description = FetchDescription(reply.Header("location"));
      if (description && (!match || match(*description))) {
        return description;
      }
    }
  }
  return std::nullopt;
}

std::string XmlElementText(const std::string& xml, const std::string& name) {
  // Only an opening tag with no attributes matches, e.g. "<Title>". With "<x><Title>A</Title></x>"
  // and the name "Title", the result is "A", taken verbatim and still escaped.
  const std::string open = "<" + name + ">";
  const size_t start = xml.find(open);
  if (start == std::string::npos) {
    return {};
  }
  const size_t end = xml.find("</" + name + ">", start);
  return end == std::string::npos ? std::string()
                                  : xml.substr(start + open.size(), end - start - open.size());
}

std::vector<std::string> XmlChildNames(const std::string& xml, const std::string& parent) {
  std::vector<std::string> names;
  size_t pos = xml.find("<" + parent);
  if (pos == std::string::npos) {
    return names;
  }
  pos = xml.find('>', pos);
  // A self-closing parent such as "<a/>" has no children.
  if (pos != std::string::npos && xml[pos - 1] == '/') {
    return names;
  }
  const std::string close = "</" + parent + ">";
  // For example, "<a><b x='1'/><c>t</c></a>" with the parent "a" gives {"b", "c"}. Self-closing
  // "b" resumes at its '>', while "c" skips past its "</c>" (name length plus 3), so grandchildren
  // are never listed.
  while (pos != std::string::npos) {
    pos = xml.find('<', pos);
    // The loop stops at the parent's closing tag or at the end of the text.
    if (pos == std::string::npos || xml.compare(pos, close.size(), close) == 0) {
      break;
    }
    const size_t nameEnd = xml.find_first_of(" />", pos + 1);
    const std::string name = xml.substr(pos + 1, nameEnd - pos - 1);
    names.push_back(name);
    const size_t tagEnd = xml.find('>', pos);
    if (xml[tagEnd - 1] == '/') {
      pos = tagEnd;
    } else {
      pos = xml.find("</" + name + ">", tagEnd);
      pos = pos == std::string::npos ? pos : pos + name.size() + 3;
    }
  }
  return names;
}

// Decodes one level: "&amp;lt;" becomes "&lt;", not "<". An unknown reference such as "&#39;" is
// copied unchanged.
std::string XmlUnescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      static const std::pair<const char*, char> kEntities[] = {
          {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
      bool replaced = false;
      for (const auto& [entity, c] : kEntities) {
        if (text.compare(i, std::strlen(entity), entity) == 0) {
          out += c;
          // The step is one less than the entity length because the loop's ++i adds the last one.
          i += std::strlen(entity) - 1;
          replaced = true;
          break;
        }
      }
      if (replaced) {
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace test_support
