/*
 * Table tests for the UTF-8 helpers: cuts at code-point boundaries in ASCII, empty and multi-byte
 * text, and a round trip from decoding back to encoding for each well-formed case.
 */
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

TEST(Utf8Test, DecodesWellFormedSequencesAndEncodesThemBack) {
  const struct {
    const char* text;
    size_t length;  // 0: not a well-formed sequence.
    char32_t codePoint;
  } kCases[] = {
      {"a", 1, U'a'},
      {"\xC3\xA9", 2, U'\u00E9'},
      {"\xE4\xB8\xAD", 3, U'\u4E2D'},
      {"\xF0\x9F\x8E\xB5", 4, U'\U0001F3B5'},
      {"\xC0\xAF", 0, 0},          // Overlong.
      {"\xED\xA0\x80", 0, 0},      // A surrogate.
      {"\xF4\x90\x80\x80", 0, 0},  // Past U+10FFFF.
      {"\xE4\xB8", 0, 0},          // Cut short.
      {"\x80", 0, 0},              // A continuation byte.
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    char32_t decoded = 0;
    // ASSERT stops at the first wrong length, so a rejected case is never checked for a code
    // point. For accepted cases, AppendUtf8 must give back exactly the input bytes, which tests
    // the encoder in each length class.
    ASSERT_EQ(DecodeUtf8(c.text, &decoded), c.length);
    if (c.length != 0) {
      EXPECT_EQ(decoded, c.codePoint);
      std::string encoded;
      AppendUtf8(decoded, encoded);
      EXPECT_EQ(encoded, c.text);
    }
  }
}

}  // namespace
}  // namespace base
