#include "base/media_time_text.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(MediaTimeTextTest, ParsesSeekTargets) {
  const struct {
    const char* text;
    uint64_t ms;
  } kCases[] = {
      {"1:02:03.5", 3'723'500},  // One fractional digit is tenths.
      {"0:00:00.05", 50},
      {"0:00:00.123", 123},     // Three digits are milliseconds.
      {"0:00:01.1239", 1'123},  // Digits past the third are dropped.
      {"75", 75'000},
      {"2:30", 150'000},
      {"01:02:03", 3'723'000},
      {"100:00:00", 360'000'000},
      {"0:61:99", 3'759'000},  // No range checks.
      {"", 0},
      {".5", 500},
      {"1:xx:03", 3'600'000 + 3'000},  // A bad part adds nothing, the others count.
      {"1:02:03.x", 3'723'000},
      {"-5", 0},
      {"1:2:3:4", 3 * 60'000 + 4'000},  // Everything before the minutes is one (bad) hours part.
      // Out of range saturates instead of wrapping.
      {"18446744073709551.615", UINT64_MAX},
      {"18446744073709551.614", UINT64_MAX - 1},
      {"18446744073709552", UINT64_MAX},
      {"99999999999999999999999999", UINT64_MAX},
      {"5124095576030432:0:0", UINT64_MAX},
      {"0:307445734561825861:0", UINT64_MAX},
      {"1:99999999999999999999:00.5", UINT64_MAX},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseTimeString(c.text), c.ms);
  }
}

TEST(MediaTimeTextTest, FormatsWholeSeconds) {
  const struct {
    int64_t seconds;
    const char* text;
  } kCases[] = {
      {0, "00:00:00"},       {59, "00:00:59"},   {3725, "01:02:05"},
      {360000, "100:00:00"}, {-75, "-00:01:15"}, {INT64_MIN, "-2562047788015215:30:08"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatTime(c.seconds), c.text);
  }
}

}  // namespace
}  // namespace base
