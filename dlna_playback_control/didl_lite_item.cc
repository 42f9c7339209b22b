/*
 * Turns a DIDL-Lite metadata string into a DidlLiteItem by parsing it with libxml2 and walking the
 * tree by hand. It parses strictly first and again in recover mode only if that fails. FirstObject
 * finds the first item or container in document order. Child picks child elements by local name
 * with a namespace filter, and TextOf, AttributeOf and Trimmed turn them into text. The title
 * prefers the Dublin Core namespace, the resource fields come from the first res element, and the
 * four extension elements come from any namespace outside the standard list, including none, with
 * numbers going through saturating helpers so oversized values clamp instead of overflowing.
 */
#include "dlna_playback_control/didl_lite_item.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <mutex>

#include "base/checked_math.h"
#include "base/media_time_text.h"

namespace dlna {

namespace {

// Namespaces that ExtensionText refuses; an element in any other namespace, or in none at all,
// counts as an extension element.
constexpr std::array<std::string_view, 4> kStandardNamespaces = {
    "urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/",
    "http://purl.org/dc/elements/1.1/",
    "urn:schemas-upnp-org:metadata-1-0/upnp/",
    "urn:schemas-dlna-org:metadata-1-0/",
};
// Preferred namespace for the title; a title in another namespace is used only when none is found
// in this one.
constexpr std::string_view kDcNamespace = "http://purl.org/dc/elements/1.1/";

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct CtxtFree {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

// libxml2 leaves absent names and contents null; mapping null to an empty view lets callers
// compare without checks.
std::string_view AsView(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// The local part of an element's name. An element whose prefix was never declared keeps its
// whole qualified name ("zm:hash") and no namespace; its local part is still "hash".
std::string_view LocalName(const xmlNode* node) {
  std::string_view name = AsView(node->name);
  size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view NamespaceOf(const xmlNode* node) {
  return node->ns ? AsView(node->ns->href) : std::string_view();
}

bool IsStandardNamespace(std::string_view href) {
  for (std::string_view standard : kStandardNamespaces) {
    if (href == standard) {
      return true;
    }
  }
  return false;
}

// Text and CDATA children only: entity references are skipped, never expanded.
std::string TextOf(const xmlNode* node) {
  std::string text;
  // A null node gives empty text, and so does an element holding only entity references, so a
  // title "x&e;y" yields just "xy".
  for (const xmlNode* child = node ? node->children : nullptr; child; child = child->next) {
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      text += AsView(child->content);
    }
  }
  return text;
}

std::string AttributeOf(const xmlNode* node, std::string_view name) {
  for (const xmlAttr* attr = node->properties; attr; attr = attr->next) {
    if (AsView(attr->name) == name) {
      // An attribute node keeps its value as text children, so TextOf reads it like an element;
      // the first attribute whose name matches exactly wins.
      return TextOf(reinterpret_cast<const xmlNode*>(attr));
    }
  }
  return {};
}

std::string Trimmed(std::string text) {
  constexpr std::string_view kSpace = " \t\r\n";
  // Example: "\n  T \t" gives begin 3 and end 3, so "T"; text made only of blanks returns empty
  // before end is computed.
  size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string::npos) {
    return {};
  }
  size_t end = text.find_last_not_of(kSpace);
  return text.substr(begin, end - begin + 1);
}

// Depth-first in document order: the node itself, then its descendants, then its next sibling, so
// a container that precedes an item is chosen and an object nested anywhere under the root is
// found.
const xmlNode* FirstObject(const xmlNode* node) {
  for (; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) {
      continue;
    }
    std::string_view local = LocalName(node);
    if (local == "item" || local == "container") {
      return node;
    }
    if (const xmlNode* found = FirstObject(node->children)) {
      return found;
    }
  }
  return nullptr;
}

// The first child element named `local` whose namespace `accept` allows.
template <class Accept>
const xmlNode* Child(const xmlNode* parent, std::string_view local, Accept accept) {
  for (const xmlNode* child = parent->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && LocalName(child) == local &&
        accept(NamespaceOf(child))) {
      return child;
    }
  }
  return nullptr;
}

// The phone app's own elements: any namespace but the standard ones (unknown to us in advance).
std::string ExtensionText(const xmlNode* object, std::string_view local) {
  const xmlNode* node =
      Child(object, local, [](std::string_view ns) { return !IsStandardNamespace(ns); });
  return node ? Trimmed(TextOf(node)) : std::string();
}

// A whole decimal number; one beyond 64 bits saturates.
std::optional<int64_t> ParseNumber(std::string_view text) {
  int64_t value = 0;
  // Values beyond int64 clamp instead of failing, for example twenty nines; anything after the
  // number leaves end short of the text's end and the piece is refused.
  auto [end, ec] = base::SaturatingFromChars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

base::MD5Digest ParseHash(std::string_view hex) {
  // Starts all zero and stays so unless the hex decodes to exactly the digest's size; "abcd"
  // decodes to 2 bytes and is dropped.
  base::MD5Digest digest{};
  std::optional<std::string> bytes = base::HexStringToBytes(hex);
  if (bytes && bytes->size() == digest.size()) {
    std::copy(bytes->begin(), bytes->end(), digest.begin());
  }
  return digest;
}

void InitializeLibxml() {
  // libxml2's global initialization runs once per process, even when several threads parse items
  // at the same time.
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

std::unique_ptr<xmlDoc, DocFree> ParseDocument(std::string_view text, bool recover) {
  // A fresh context for each parse, freed on return, so no parser state is shared between calls.
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) {
    return nullptr;
  }
  // No XML_PARSE_NOENT (entities stay references), no DTD loading, no network.
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  // Recover mode lets libxml2 build a tree from broken markup, such as an unclosed root or
  // undeclared prefixes.
  if (recover) {
    options |= XML_PARSE_RECOVER;
  }
  return std::unique_ptr<xmlDoc, DocFree>(xmlCtxtReadMemory(
      ctxt.get(), text.data(), static_cast<int>(text.size()), nullptr, nullptr, options));
}

}  // namespace

std::optional<int64_t> ParseDidlDuration(std::string_view text) {
  // The fraction is cut off before splitting, so "0:00:05.5/1" becomes "0:00:05".
  size_t dot = text.find('.');
  if (dot != std::string_view::npos) {
    text = text.substr(0, dot);
  }
  int64_t seconds = 0;
  int64_t scale = 1;
  bool any = false;
  // Reads at most three colon-separated parts from the right (seconds, minutes, hours), scaling by
  // 1, 60 and 3600: "1:02:03" gives 3 + 2·60 + 1·3600 = 3723. A part that is not a number is
  // skipped rather than fatal, and anything left of a third colon is ignored.
  for (int part = 0; part < 3; ++part) {
    size_t colon = text.rfind(':');
    std::string_view piece = colon == std::string_view::npos ? text : text.substr(colon + 1);
    if (std::optional<int64_t> value = ParseNumber(piece)) {
      seconds = base::SaturatingAdd(seconds, base::SaturatingMul(*value, scale));
      any = true;
    }
    if (colon == std::string_view::npos) {
      break;
    }
    text = text.substr(0, colon);
    scale *= 60;
  }
  // A negative total such as "-1" is refused, as is text with no numeric part at all.
  if (!any || seconds < 0) {
    return std::nullopt;
  }
  return seconds;
}

std::optional<DidlLiteItem> ParseDidlLiteItem(std::string_view metadata) {
  // Empty and oversized metadata are refused before libxml2 is touched.
  if (metadata.empty() || metadata.size() > kMaxDidlLiteBytes) {
    return std::nullopt;
  }
  InitializeLibxml();
  std::unique_ptr<xmlDoc, DocFree> doc = ParseDocument(metadata, /*recover=*/false);
  // Only when the strict parse yields no document is the same text parsed again in recover mode.
  if (!doc) {
    doc = ParseDocument(metadata, /*recover=*/true);
  }
  if (!doc) {
    return std::nullopt;
  }
  // FirstObject on a null root returns null, so a document without a root element ends here too.
  const xmlNode* object = FirstObject(xmlDocGetRootElement(doc.get()));
  if (!object) {
    return std::nullopt;
  }

  DidlLiteItem item;
  const xmlNode* title =
      Child(object, "title", [](std::string_view ns) { return ns == kDcNamespace; });
  // Fallback for a title in another namespace or in none, including an undeclared dc: prefix,
  // whose name stays "dc:title" but whose local part is "title".
  if (!title) {
    title = Child(object, "title", [](std::string_view) { return true; });
  }
  if (title) {
    item.title = Trimmed(TextOf(title));
  }
  if (const xmlNode* res = Child(object, "res", [](std::string_view) { return true; })) {
    // A missing or unreadable duration becomes 0; the size is clamped at 0 so a negative value
    // such as -5 never passes through.
    item.durationSeconds = ParseDidlDuration(Trimmed(AttributeOf(res, "duration"))).value_or(0);
    item.sizeBytes =
        std::max<int64_t>(0, ParseNumber(Trimmed(AttributeOf(res, "size"))).value_or(0));
  }
  item.userName = ExtensionText(object, "username");
  item.phoneName = ExtensionText(object, "phonename");
  std::string current = ExtensionText(object, "current");
  // The parsed time is narrowed to int64 with saturation before it is turned into a MediaTime.
  item.startPosition =
      base::MediaTimeFromMilliseconds(base::SaturatedCast<int64_t>(base::ParseTimeString(current)));
  item.hash = ParseHash(ExtensionText(object, "hash"));
  return item;
}

}  // namespace dlna
