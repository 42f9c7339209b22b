#include "base/utf8.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Utf8Test, CutsAfterCodePointsNeverInsideOne) {
  const struct {
    const char* text;
    size_t max;
    const char* expected;
  } kCases[] = {
      {"abc", 2, "ab"},
      {"abc", 3, "abc"},
      {"abc", 10, "abc"},
      {"abc", 0, ""},
      {"", 5, ""},
      {"\xE4\xB8\xAD\xE6\x96\x87x", 1, "\xE4\xB8\xAD"},  // Three-byte characters.
      {"\xE4\xB8\xAD\xE6\x96\x87x", 2, "\xE4\xB8\xAD\xE6\x96\x87"},
      {"a\xF0\x9F\x8E\xB5\x62", 2, "a\xF0\x9F\x8E\xB5"},  // A four-byte character, then "b".
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CutUtf8(c.text, c.max), c.expected);
  }
}

}  // namespace
}  // namespace base
