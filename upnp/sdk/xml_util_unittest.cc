/*
 * Checks that each escape mode replaces only its own characters and that plain text passes through
 * EscapeXmlText unchanged.
 */
#include "upnp/sdk/xml_util.h"

#include <gtest/gtest.h>

namespace upnp::sdk {
namespace {

TEST(XmlEscapeTest, EachModeReplacesOnlyItsCharacters) {
  const struct {
    XmlEscape mode;
    const char* escaped;
  } kCases[] = {
      {XmlEscape::kText, "a&amp;b&lt;c&gt;d&quot;e'f\r\n\t"},
      {XmlEscape::kAttribute, "a&amp;b&lt;c>d&quot;e'f&#xD;&#xA;&#x9;"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.escaped);
    // Starting with "x" shows that the escaped text is appended to out rather than replacing it.
    std::string out = "x";
    AppendXmlEscaped(out, "a&b<c>d\"e'f\r\n\t", c.mode);
    EXPECT_EQ(out, std::string("x") + c.escaped);
  }
  EXPECT_EQ(EscapeXmlText("plain"), "plain");
}

}  // namespace
}  // namespace upnp::sdk
