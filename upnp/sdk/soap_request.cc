/*
 * Turns a SOAP request body into its action's argument list and checks that list against the
 * action's SCPD entry. ParseSoapArguments refuses declarations both by a text search and on the
 * parsed tree, then walks Envelope, Body and the action element. CheckArguments then reports the
 * first allowed-value or missing-argument error.
 */
#include "upnp/sdk/soap_request.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>

namespace upnp::sdk {

namespace {

struct DocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

bool IsElementNamed(const xmlNode* node, const char* localName) {
  return node && node->type == XML_ELEMENT_NODE &&
         EqualsIgnoringCase(reinterpret_cast<const char*>(node->name), localName);
}

const xmlNode* FirstElementChild(const xmlNode* parent) {
  for (const xmlNode* c = parent->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      return c;
    }
  }
  return nullptr;
}

}  // namespace

bool HasDocumentTypeDeclaration(std::string_view body) {
  return body.find("<!DOCTYPE") != std::string_view::npos ||
         body.find("<!ENTITY") != std::string_view::npos;
}

std::optional<std::vector<std::pair<std::string, std::string>>> ParseSoapArguments(
    std::string_view body) {
  if (HasDocumentTypeDeclaration(body)) {
    return std::nullopt;
  }
  std::unique_ptr<xmlDoc, DocDeleter> doc(
      xmlReadMemory(body.data(), static_cast<int>(body.size()), "soap.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  // This second check runs on the parsed tree: a document with an internal or external subset is
  // refused just like one caught by the text search.
  if (!doc || doc->intSubset || doc->extSubset) {
    return std::nullopt;
  }
  const xmlNode* envelope = xmlDocGetRootElement(doc.get());
  if (!IsElementNamed(envelope, "Envelope")) {
    return std::nullopt;
  }
  const xmlNode* soapBody = nullptr;
  // Only the first Body child counts. Names compare case-insensitively by local name, so s:Body
  // and BODY both match.
  for (const xmlNode* c = envelope->children; c && !soapBody; c = c->next) {
    if (IsElementNamed(c, "Body")) {
      soapBody = c;
    }
  }
  const xmlNode* action = soapBody ? FirstElementChild(soapBody) : nullptr;
  if (!action) {
    return std::nullopt;
  }
  std::vector<std::pair<std::string, std::string>> arguments;
  // Each element child becomes one pair, in document order, and text and comment nodes between
  // them are skipped. For <u:Play><InstanceID>0</InstanceID><Speed>1</Speed></u:Play> the result
  // is (InstanceID, 0), (Speed, 1).
  for (const xmlNode* c = action->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) {
      continue;
    }
    xmlChar* content = xmlNodeGetContent(c);
    arguments.emplace_back(reinterpret_cast<const char*>(c->name),
                           content ? reinterpret_cast<const char*>(content) : "");
    xmlFree(content);
  }
  return arguments;
}

UPnPError CheckArguments(const Scpd& scpd,
                         const ScpdAction& action,
                         const std::vector<std::pair<std::string, std::string>>& arguments) {
  // The lookup is case-insensitive. When a name appears twice, the first value is the one checked.
  auto find = [&arguments](const std::string& name) -> const std::string* {
    for (const auto& [argName, value] : arguments) {
      if (EqualsIgnoringCase(argName, name)) {
        return &value;
      }
    }
    return nullptr;
  };
  // A full value pass runs before any missing argument is looked for, so a request with both
  // faults gets kInvalidName. Out-arguments, and arguments whose state variable is not found, are
  // not value-checked.
  for (const ScpdArgument& arg : action.arguments) {
    const std::string* value = arg.out ? nullptr : find(arg.name);
    const ScpdStateVariable* variable = scpd.FindStateVariable(arg.relatedStateVariable);
    if (value && variable && !IsAllowedValue(*variable, *value)) {
      return kInvalidName;
    }
  }
  for (const ScpdArgument& arg : action.arguments) {
    if (!arg.out && !find(arg.name)) {
      return kInvalidArgs;
    }
  }
  return {};
}

}  // namespace upnp::sdk
