/*
 * Parses a service description (SCPD) with libxml2 into a Scpd of state variables and actions. It
 * requires names on variables, actions and arguments, and requires each argument's related state
 * variable to be in the table. Lookups by name compare ASCII letters case-insensitively.
 * IsAllowedValue checks a value, or each comma-separated token in it, against a string variable's
 * allowed list.
 */
#include "upnp/sdk/scpd.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace upnp::sdk {

namespace {

// Only ASCII letters are folded; all other bytes compare exactly.
char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Strips every character in `set` from both ends; an empty input, or one made only of those
// characters, gives an empty view.
std::string_view TrimSpaces(std::string_view s, const char* set) {
  const size_t begin = s.find_first_not_of(set);
  if (begin == std::string_view::npos) {
    return {};
  }
  const size_t end = s.find_last_not_of(set);
  return s.substr(begin, end - begin + 1);
}

// Compares node->name, which libxml2 stores without a namespace prefix, so an element matches
// whatever its namespace.
bool IsElement(const xmlNode* node, const char* localName) {
  return node->type == XML_ELEMENT_NODE &&
         std::strcmp(reinterpret_cast<const char*>(node->name), localName) == 0;
}

const xmlNode* FirstChild(const xmlNode* parent, const char* localName) {
  for (const xmlNode* c = parent->children; c; c = c->next) {
    if (IsElement(c, localName)) {
      return c;
    }
  }
  return nullptr;
}

// Text of a child element, trimmed of XML white space; empty when absent.
std::string ChildText(const xmlNode* parent, const char* localName) {
  const xmlNode* child = FirstChild(parent, localName);
  if (!child) {
    return {};
  }
  // xmlNodeGetContent joins the text of all descendants, so text inside nested elements is
  // included.
  xmlChar* content = xmlNodeGetContent(child);
  std::string text(TrimSpaces(content ? reinterpret_cast<const char*>(content) : "", " \t\r\n"));
  xmlFree(content);
  return text;
}

struct DocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

const ScpdAction* Scpd::FindAction(std::string_view name) const {
  for (const ScpdAction& a : actions) {
    if (EqualsIgnoringCase(a.name, name)) {
      return &a;
    }
  }
  return nullptr;
}

const ScpdStateVariable* Scpd::FindStateVariable(std::string_view name) const {
  for (const ScpdStateVariable& v : stateVariables) {
    if (EqualsIgnoringCase(v.name, name)) {
      return &v;
    }
  }
  return nullptr;
}

std::optional<Scpd> ParseScpd(std::string_view text, std::string* error) {
  auto fail = [error](const char* why) -> std::optional<Scpd> {
    if (error) {
      *error = why;
    }
    return std::nullopt;
  };
  // XML_PARSE_NONET forbids fetching anything over the network; the other flags silence libxml2's
  // error and warning output.
  std::unique_ptr<xmlDoc, DocDeleter> doc(
      xmlReadMemory(text.data(), static_cast<int>(text.size()), "scpd.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) {
    return fail("not well-formed XML");
  }
  // Any DOCTYPE is rejected, whether it has an internal or an external subset.
  if (doc->intSubset || doc->extSubset) {
    return fail("document type declarations are not accepted");
  }
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root || !IsElement(root, "scpd")) {
    return fail("root element is not <scpd>");
  }
  Scpd scpd;
  // A missing serviceStateTable or actionList is not an error; the result simply has no entries
  // for it.
  if (const xmlNode* table = FirstChild(root, "serviceStateTable")) {
    for (const xmlNode* n = table->children; n; n = n->next) {
      if (!IsElement(n, "stateVariable")) {
        continue;
      }
      ScpdStateVariable v;
      v.name = ChildText(n, "name");
      v.dataType = ChildText(n, "dataType");
      xmlChar* sendEvents = xmlGetProp(n, reinterpret_cast<const xmlChar*>("sendEvents"));
      // Only the attribute value "yes", in any case, turns events on; a missing attribute or any
      // other value leaves them off.
      v.sendEvents =
          sendEvents && EqualsIgnoringCase(reinterpret_cast<const char*>(sendEvents), "yes");
      xmlFree(sendEvents);
      if (const xmlNode* list = FirstChild(n, "allowedValueList")) {
        for (const xmlNode* a = list->children; a; a = a->next) {
          if (IsElement(a, "allowedValue")) {
            xmlChar* content = xmlNodeGetContent(a);
            v.allowedValues.emplace_back(
                TrimSpaces(content ? reinterpret_cast<const char*>(content) : "", " \t\r\n"));
            xmlFree(content);
          }
        }
      }
      // The whole parse fails at the first variable that has no name.
      if (v.name.empty()) {
        return fail("state variable without a name");
      }
      scpd.stateVariables.push_back(std::move(v));
    }
  }
  if (const xmlNode* list = FirstChild(root, "actionList")) {
    for (const xmlNode* n = list->children; n; n = n->next) {
      if (!IsElement(n, "action")) {
        continue;
      }
      ScpdAction action;
      action.name = ChildText(n, "name");
      if (action.name.empty()) {
        return fail("action without a name");
      }
      if (const xmlNode* args = FirstChild(n, "argumentList")) {
        for (const xmlNode* a = args->children; a; a = a->next) {
          if (!IsElement(a, "argument")) {
            continue;
          }
          ScpdArgument arg;
          arg.name = ChildText(a, "name");
          // Any direction other than "out" in any case, including a missing one, makes the
          // argument an input.
          arg.out = EqualsIgnoringCase(ChildText(a, "direction"), "out");
          arg.relatedStateVariable = ChildText(a, "relatedStateVariable");
          if (arg.name.empty()) {
            return fail("argument without a name");
          }
          // The table is parsed before the actions, so every variable is visible here. A missing
          // relatedStateVariable is empty, and no variable has an empty name, so it fails.
          if (!scpd.FindStateVariable(arg.relatedStateVariable)) {
            return fail("argument's related state variable is not in the table");
          }
          action.arguments.push_back(std::move(arg));
        }
      }
      scpd.actions.push_back(std::move(action));
    }
  }
  return scpd;
}

bool IsAllowedValue(const ScpdStateVariable& variable, std::string_view value) {
  // Only string variables with a non-empty list are restricted; any value passes for all others.
  if (variable.allowedValues.empty() || !EqualsIgnoringCase(variable.dataType, "string")) {
    return true;
  }
  // A comma-separated list (CurrentTransportActions style): every token must be allowed.
  size_t start = 0;
  while (true) {
    const size_t comma = value.find(',', start);
    // Each token is trimmed of spaces only: "Play, Stop" gives "Play" and "Stop". An empty value
    // gives one empty token, which must itself be in the list.
    const std::string_view token =
        TrimSpaces(value.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                       : comma - start),
                   " ");
    const bool ok =
        std::any_of(variable.allowedValues.begin(), variable.allowedValues.end(),
                    [token](const std::string& a) { return EqualsIgnoringCase(a, token); });
    if (!ok) {
      return false;
    }
    if (comma == std::string_view::npos) {
      return true;
    }
    // Example: "Play,Seek" against {PLAY, STOP} matches "Play", then fails on "Seek", so the
    // result is false.
    start = comma + 1;
  }
}

}  // namespace upnp::sdk
