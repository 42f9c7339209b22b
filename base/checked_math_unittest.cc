/*
 * Table-driven tests of the checked and saturating arithmetic, SaturatedCast and
 * SaturatingFromChars, plus the media-time conversions built on them.
 */
#include "base/checked_math.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "base/media_time.h"

namespace base {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(CheckedMathTest, CheckedAndSaturatingArithmetic) {
  // Each row holds two operands and the expected results; nullopt marks an overflow.
  const struct {
    int64_t a, b;
    std::optional<int64_t> sum, product;
    int64_t saturatedSum, saturatedProduct;
  } kCases[] = {
      {2, 3, 5, 6, 5, 6},
      {kMax, 1, std::nullopt, kMax, kMax, kMax},
      {kMin, -1, std::nullopt, std::nullopt, kMin, kMax},
      {kMax, kMin, -1, std::nullopt, -1, kMin},
      {kMax / 2 + 1, 2, kMax / 2 + 3, std::nullopt, kMax / 2 + 3, kMax},
      {-(kMax / 10'000) - 1, 10'000, -(kMax / 10'000) - 1 + 10'000, std::nullopt,
       -(kMax / 10'000) - 1 + 10'000, kMin},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    EXPECT_EQ(CheckedAdd(c.a, c.b), c.sum);
    EXPECT_EQ(CheckedMul(c.a, c.b), c.product);
    EXPECT_EQ(SaturatingAdd(c.a, c.b), c.saturatedSum);
    EXPECT_EQ(SaturatingMul(c.a, c.b), c.saturatedProduct);
  }
  EXPECT_EQ(SaturatingAdd(UINT64_MAX - 1, uint64_t{5}), UINT64_MAX);
  EXPECT_EQ(SaturatingMul(UINT64_MAX / 2, uint64_t{3}), UINT64_MAX);
  EXPECT_EQ(SaturatedCast<int64_t>(UINT64_MAX), kMax);
  EXPECT_EQ(SaturatedCast<int>(kMin), std::numeric_limits<int>::min());
  // A negative value cast to an unsigned type clamps to 0, which exercises cmp_less across
  // signedness.
  EXPECT_EQ(SaturatedCast<uint32_t>(-5), 0u);
  EXPECT_EQ(SaturatedCast<int64_t>(uint64_t{12}), 12);
}

TEST(CheckedMathTest, SaturatingFromChars) {
  const struct {
    std::string_view text;
    int64_t value;
    size_t consumed;
  } kCases[] = {
      {"42", 42, 2},
      {"12abc", 12, 2},
      {"-7", -7, 2},
      {"9223372036854775807", kMax, 19},
      {"9223372036854775808", kMax, 19},
      {"99999999999999999999999x", kMax, 23},
      {"-99999999999999999999", kMin, 21},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    int64_t value = 0;
    auto [end, ec] = SaturatingFromChars(c.text.data(), c.text.data() + c.text.size(), value);
    EXPECT_EQ(ec, std::errc());
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(static_cast<size_t>(end - c.text.data()), c.consumed);
  }
  int64_t untouched = 5;
  // With no digits, the error is kept and `value` is untouched, just as with from_chars.
  EXPECT_NE(SaturatingFromChars("x", "x" + 1, untouched).ec, std::errc());
  EXPECT_EQ(untouched, 5);
}

// Media time conversions never overflow: a count that does not fit saturates.
TEST(CheckedMathTest, MediaTimeConversionsSaturate) {
  // 3,723,500 ms times 10,000 gives 37,235,000,000, so these values take 10,000 units per
  // millisecond. The 240 s assertion below (×10,000,000) agrees.
  EXPECT_EQ(MediaTimeFromMilliseconds(3'723'500), 37'235'000'000);
  EXPECT_EQ(MediaTimeFromMilliseconds(kMax), kMax);
  // kMax/10000 + 1 is the smallest millisecond count whose product exceeds kMax.
  EXPECT_EQ(MediaTimeFromMilliseconds(kMax / 10'000 + 1), kMax);
  EXPECT_EQ(MediaTimeFromMilliseconds(kMin), kMin);
  EXPECT_EQ(MediaTimeFromSeconds(kMax / 10'000'000), kMax / 10'000'000 * 10'000'000);
  EXPECT_EQ(MediaTimeFromSeconds(kMax / 10'000'000 + 1), kMax);
  static_assert(MediaTimeFromSeconds(240) == 2'400'000'000);
}

}  // namespace
}  // namespace base
