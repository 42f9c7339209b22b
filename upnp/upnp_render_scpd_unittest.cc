/*
 * Checks the served service texts and the sink protocol list against their declared form: sizes
 * and entry counts, exact opening and closing lines, CR LF everywhere, one indent style per
 * document, and well-formed XML whose root is scpd in the UPnP service namespace.
 */
#include "upnp/upnp_render_scpd.h"

#include <string>

#include <gtest/gtest.h>
#include <libxml/parser.h>

namespace upnp {
namespace {

TEST(UPnPRenderScpdTest, SinkProtocolInfoHas49EntriesIn1205Characters) {
  std::string_view sink = SinkProtocolInfo();
  EXPECT_EQ(sink.size(), 1205u);
  size_t entries = 1;
  // Each comma separates two entries, so the count starts at 1 and gains one per comma found: 49
  // entries means 48 commas. pos is moved past each hit so find never returns the same comma
  // twice.
  for (size_t pos = 0; (pos = sink.find(',', pos)) != std::string_view::npos; ++pos) {
    ++entries;
  }
  EXPECT_EQ(entries, 49u);
  EXPECT_EQ(sink.find(' '), std::string_view::npos);
  EXPECT_TRUE(sink.starts_with("http-get:*:*:*,xbmc-get:*:*:*,http-get:*:audio/aac:*,"));
  EXPECT_TRUE(sink.ends_with(",http-get:*:audio/x-ms-wma:*,http-get:*:audio/x-mpegurl:*"));
}

// The documents' stored form: CR LF between lines, the indentation and quoting of each service,
// well-formed XML in the service namespace.
TEST(UPnPRenderScpdTest, DocumentsKeepTheirStoredForm) {
  const struct {
    const char* label;
    std::string_view text;
    const char* indent;
    const char* root;
  } kCases[] = {
      {"AVTransport", AVTransportScpd(), "   ",
       "<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\">"},
      {"RenderingControl", RenderingControlScpd(), "   ",
       "<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\">"},
      {"ConnectionManager", ConnectionManagerScpd(), "\t",
       "<scpd xmlns='urn:schemas-upnp-org:service-1-0'>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    std::string_view text = c.text;
    // For the three-space services the expected start is the declaration, the root, then "
    // <specVersion>" and "      <major>1</major>", each ending in CR LF, so both the indent width
    // and the nesting depth are pinned.
    EXPECT_TRUE(text.starts_with(std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n") +
                                 c.root + "\r\n" + c.indent + "<specVersion>\r\n" + c.indent +
                                 c.indent + "<major>1</major>\r\n"));
    EXPECT_TRUE(text.ends_with("</serviceStateTable>\r\n</scpd>"));
    // Every LF must follow a CR and every CR must precede an LF; ASSERT stops at the first stray
    // one and reports its offset.
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
      } else if (text[i] == '\r') {
        ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "bare CR at " << i;
      }
    }
    // No line may begin with the other style's indent character: a tab-indented document must
    // contain no LF followed by a space, and a space-indented one no LF followed by a tab.
    EXPECT_EQ(text.find(std::string("\n") + (c.indent[0] == '\t' ? " " : "\t")),
              std::string_view::npos);
    // XML_PARSE_NONET keeps libxml2 from fetching anything over the network while parsing; a null
    // document means the text is not well-formed.
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "scpd.xml", nullptr,
                                  XML_PARSE_NONET);
    ASSERT_NE(doc, nullptr);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "scpd");
    ASSERT_NE(root->ns, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->ns->href), "urn:schemas-upnp-org:service-1-0");
    xmlFreeDoc(doc);
  }
}

}  // namespace
}  // namespace upnp
