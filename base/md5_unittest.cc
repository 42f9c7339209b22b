/*
 * Checks MD5 output against known digests, checks that feeding data in pieces matches hashing it
 * whole, checks hex decoding on good and bad input, and checks the MediaTime conversion
 * arithmetic.
 */
#include "base/md5.h"

#include <gtest/gtest.h>

#include "base/media_time.h"

namespace base {
namespace {

TEST(MD5Test, KnownDigests) {
  const struct {
    const char* input;
    const char* hex;
  } kCases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(MD5String(c.input), c.hex);
  }
}

TEST(MD5Test, IncrementalEqualsWhole) {
  std::string data(100'000, '\0');
  for (size_t i = 0; i < data.size(); ++i) {
    // i * 31 wraps within a char, so the buffer holds a varied byte pattern rather than repeats of
    // one value.
    data[i] = static_cast<char>(i * 31);
  }
  MD5Context context;
  // 100 000 bytes in pieces of 32 768 give three full pieces and a last piece of 1 696 bytes.
  for (size_t i = 0; i < data.size(); i += 32'768) {
    std::string_view piece = std::string_view(data).substr(i, 32'768);
    context.Update(piece.data(), piece.size());
  }
  EXPECT_EQ(MD5DigestToBase16(context.Final()), MD5String(data));
}

TEST(MD5Test, HexStringToBytes) {
  // "fF" shows that mixed case is accepted; the leading zero byte is why the expected value is
  // built with an explicit length of 3.
  EXPECT_EQ(HexStringToBytes("00fFa0"), std::string("\x00\xff\xa0", 3));
  EXPECT_EQ(HexStringToBytes(""), std::nullopt);
  EXPECT_EQ(HexStringToBytes("abc"), std::nullopt);
  EXPECT_EQ(HexStringToBytes("zz"), std::nullopt);
}

TEST(MediaTimeTest, Conversions) {
  static_assert(MediaTimeFromSeconds(1) == 10'000'000);
  // 3723 s is 37 230 000 000 units and 500 ms is 5 000 000 more.
  EXPECT_EQ(MediaTimeFromSeconds(3723) + MediaTimeFromMilliseconds(500), 37'235'000'000);
  EXPECT_EQ(MediaTimeToSeconds(37'235'000'000), 3723);
  // 37 235 000 000 / 10 000 = 3 723 500, which keeps the half second.
  EXPECT_EQ(MediaTimeToMilliseconds(37'235'000'000), 3'723'500);
  // Files of many hours do not overflow 64 bits.
  EXPECT_EQ(MediaTimeToSeconds(MediaTimeFromSeconds(360'000)), 360'000);
}

}  // namespace
}  // namespace base
