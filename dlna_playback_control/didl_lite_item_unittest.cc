/*
 * Tests ParseDidlLiteItem and ParseDidlDuration against several kinds of input. These cover a
 * complete pushed item, sloppy markup the reader must tolerate, and inputs that must give no item.
 * Further cases cover a document built to amplify entities, duration texts up to saturation, and
 * oversized numbers. A last test drives the fuzz entry point with deterministic mutations of seed
 * documents, so the fuzzer's invariants are also checked in builds without a fuzzer.
 */
#include "dlna_playback_control/didl_lite_item.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

// Defined in the fuzzer source and called directly by the last test here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace dlna {
namespace {

// Declares the extension namespace under the zm prefix, so the four extension elements sit outside
// the standard namespaces.
constexpr char kPhoneItem[] =
    R"(<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/")"
    R"( xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/")"
    R"( xmlns:zm="urn:example-phone:didl-extension">)"
    R"(<item id="42" parentID="0" restricted="1">)"
    R"(<dc:title>晴天 &amp; Rain</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class>)"
    R"(<res protocolInfo="http-get:*:audio/mpeg:*" size="3276800" duration="0:03:25.120">)"
    R"(http://192.0.2.2:8080/a.mp3</res>)"
    R"(<zm:hash>0123456789ABCDEF0123456789abcdef</zm:hash>)"
    R"(<zm:username>小明</zm:username><zm:phonename>Pixel</zm:phonename>)"
    R"(<zm:current>00:01:02.5</zm:current></item></DIDL-Lite>)";

TEST(DidlLiteItemTest, ReadsStandardFieldsAndThePhoneAppsElements) {
  std::optional<DidlLiteItem> item = ParseDidlLiteItem(kPhoneItem);
  ASSERT_TRUE(item);
  // &amp; is expected to arrive as "&": it reaches TextOf as text, unlike the custom entities in
  // NeverExpandsEntities.
  EXPECT_EQ(item->title, "晴天 & Rain");
  // 0:03:25.120 drops its fraction: 3·60 + 25 = 205.
  EXPECT_EQ(item->durationSeconds, 205);
  EXPECT_EQ(item->sizeBytes, 3276800);
  EXPECT_EQ(item->userName, "小明");
  EXPECT_EQ(item->phoneName, "Pixel");
  // 00:01:02.5 is 62.5 seconds and keeps its fraction to the millisecond, unlike the duration.
  EXPECT_EQ(item->startPosition, base::MediaTimeFromMilliseconds(62'500));
  // The hex is read regardless of case and printed back in lower case.
  EXPECT_EQ(base::MD5DigestToBase16(item->hash), "0123456789abcdef0123456789abcdef");
}

TEST(DidlLiteItemTest, ToleratesSloppyMetadata) {
  const struct {
    const char* what;
    std::string xml;
    std::string title;
    int64_t duration;
    std::string userName;
    std::string hashHex;
  } kCases[] = {
      {"no id, class or resource; extension without namespace",
       R"(<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" xmlns:dc="http://purl.org/dc/elements/1.1/">)"
       R"(<item><dc:title>T</dc:title><username xmlns="">u</username></item></DIDL-Lite>)",
       "T", 0, "u", "00000000000000000000000000000000"},
      {"undeclared prefixes, unclosed root",
       R"(<DIDL-Lite><item id="1"><dc:title>T2</dc:title><res duration="1:00:00">x</res>)"
       R"(<zm:username>v</zm:username><zm:hash>00112233445566778899aabbccddeeff</zm:hash></item>)",
       "T2", 3600, "v", "00112233445566778899aabbccddeeff"},
      {"a container first, no title; hash of the wrong length",
       R"(<DIDL-Lite xmlns:x="urn:x"><container id="c"><x:hash>abcd</x:hash></container>)"
       R"(<item><title>later</title></item></DIDL-Lite>)",
       "", 0, "", "00000000000000000000000000000000"},
      {"standard namespaces are not the phone app's",
       R"(<DIDL-Lite xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/"><item>)"
       R"(<upnp:username>no</upnp:username><res duration="-1:00:00" size="-5">x</res></item></DIDL-Lite>)",
       "", 0, "", "00000000000000000000000000000000"},
  };
  // In the second case only the recover pass yields a tree; dc:title matches only through the
  // any-namespace fallback, and zm:username counts as an extension because it has no namespace. In
  // the third case the container wins by coming first, and its 2-byte hash leaves the digest zero.
  // In the fourth, upnp:username is refused for its standard namespace and the negative duration
  // gives 0.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::optional<DidlLiteItem> item = ParseDidlLiteItem(c.xml);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, c.title);
    EXPECT_EQ(item->durationSeconds, c.duration);
    // No case has a usable size: the first and third chosen objects lack res, the second's res has
    // no size attribute and the fourth's is -5, clamped to 0.
    EXPECT_EQ(item->sizeBytes, 0);
    EXPECT_EQ(item->userName, c.userName);
    EXPECT_EQ(base::MD5DigestToBase16(item->hash), c.hashHex);
  }
}

TEST(DidlLiteItemTest, NoObjectMeansNoItem) {
  // One refusal of each kind: empty text, text that gives no object, a root with no object, and a
  // document over kMaxDidlLiteBytes because the padding alone fills the limit.
  const std::string kCases[] = {
      "",
      "not xml at all",
      R"(<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/"></DIDL-Lite>)",
      std::string(R"(<DIDL-Lite><item><dc:title>)") + std::string(kMaxDidlLiteBytes, 'x') +
          "</dc:title></item></DIDL-Lite>",
  };
  for (const std::string& xml : kCases) {
    SCOPED_TRACE(xml.substr(0, 40));
    EXPECT_FALSE(ParseDidlLiteItem(xml));
  }
}

TEST(DidlLiteItemTest, NeverExpandsEntities) {
  // Exponential internal entities and an external one naming a local file.
  std::string laughs = R"(<?xml version="1.0"?><!DOCTYPE d [<!ENTITY a "ha">)";
  // Twelve levels of ten references each would expand to 2·10^12 characters if substituted; the
  // five-second bound catches any expansion.
  std::string previous = "a";
  for (int i = 0; i < 12; ++i) {
    std::string name = "e" + std::to_string(i);
    laughs += "<!ENTITY " + name + " \"";
    for (int k = 0; k < 10; ++k) {
      laughs += "&" + previous + ";";
    }
    laughs += "\">";
    previous = name;
  }
  // An external entity as well: its reference inside username must leave that field empty.
  laughs += R"(<!ENTITY file SYSTEM "file:///etc/hostname">]>)";
  laughs +=
      "<DIDL-Lite><item><title>x&" + previous + ";y</title><u:username xmlns:u=\"urn:u\">&file;";
  laughs += "</u:username></item></DIDL-Lite>";

  auto begin = std::chrono::steady_clock::now();
  std::optional<DidlLiteItem> item = ParseDidlLiteItem(laughs);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  ASSERT_TRUE(item);
  // The parser may stop at the amplification, but nothing is ever substituted.
  EXPECT_EQ(item->title.find("ha"), std::string::npos);
  // At most the literal x and y around the reference may survive.
  EXPECT_LE(item->title.size(), 2u);
  EXPECT_EQ(item->userName, "");
}

TEST(DidlLiteItemTest, ParsesResourceDurations) {
  const struct {
    const char* text;
    std::optional<int64_t> seconds;
  } kCases[] = {
      {"0:03:25.120", 205},
      {"1:02:03", 3723},
      {"100:00:00", 360000},
      {"2:30", 150},
      {"75", 75},
      {"0:00:05.5/1", 5},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"-1", std::nullopt},
      // Beyond 64 bits saturates instead of overflowing.
      {"99999999999999999999", INT64_MAX},
      {"9999999999999999:00:00", INT64_MAX},
      {"2562047788015215:30:07", INT64_MAX},
      {"2562047788015215:30:06", INT64_MAX - 1},
  };
  // For the saturation rows, twenty nines clamp in ParseNumber and 9999999999999999 hours clamps
  // in the multiplication by 3600. 2562047788015215 h 30 min 6 s is 9223372036854775806, one below
  // INT64_MAX, so the :07 row lands exactly on it.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseDidlDuration(c.text), c.seconds);
  }
}

// Numbers too large for 64 bits saturate, as does the start position in 100 ns units.
TEST(DidlLiteItemTest, HugeNumbersSaturate) {
  std::optional<DidlLiteItem> item = ParseDidlLiteItem(
      R"(<DIDL-Lite xmlns:zm="urn:x"><item><title>t</title>)"
      R"(<res size="99999999999999999999" duration="9999999999999999:00:00">x</res>)"
      R"(<zm:current>99999999999999999999:00:00</zm:current></item></DIDL-Lite>)");
  ASSERT_TRUE(item);
  // Size clamps in ParseNumber, duration in the hours multiplication, and the start position on
  // its way to MediaTime.
  EXPECT_EQ(item->sizeBytes, INT64_MAX);
  EXPECT_EQ(item->durationSeconds, INT64_MAX);
  EXPECT_EQ(item->startPosition, INT64_MAX);
  // As milliseconds this value still fits in 64 bits; only the step to 100 ns units exceeds it, so
  // that conversion must saturate too.
  item = ParseDidlLiteItem(
      R"(<DIDL-Lite xmlns:zm="urn:x"><item><zm:current>922337203685477.581</zm:current></item>)"
      R"(</DIDL-Lite>)");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->startPosition, INT64_MAX);
}

// The fuzz entry point over the seeds above and deterministic mutations of them (cut, byte flips,
// doubled spans), so that builds without a fuzzer exercise it too.
TEST(DidlLiteItemTest, FuzzEntryPointSurvivesMutations) {
  const std::string seeds[] = {kPhoneItem, "<DIDL-Lite><item><title>t</title></item></DIDL-Lite>",
                               R"(<!DOCTYPE d [<!ENTITY a "x">]><item>&a;</item>)"};
  // A fixed linear congruential generator so every run sees the same mutations; the low 8 bits,
  // which cycle quickly in such a generator, are dropped.
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 400; ++round) {
      std::string input = seed;
      // Rounds cycle through truncation to 0..size bytes, four random byte overwrites, and
      // duplication of a span of up to 63 bytes. Each round starts again from the whole seed, and
      // every seed is non-empty, so the modulo by size never divides by zero.
      switch (round % 3) {
        case 0:
          input.resize(next() % (input.size() + 1));
          break;
        case 1:
          for (int flips = 0; flips < 4; ++flips) {
            input[next() % input.size()] = static_cast<char>(next());
          }
          break;
        default: {
          size_t at = next() % input.size();
          input.insert(at, input.substr(at, next() % 64));
          break;
        }
      }
      // The return value is ignored; a broken invariant aborts inside the entry point.
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
  }
}

}  // namespace
}  // namespace dlna
