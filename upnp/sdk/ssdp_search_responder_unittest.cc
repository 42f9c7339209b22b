#include "upnp/sdk/ssdp_search_responder.h"

#include <gtest/gtest.h>

namespace upnp::sdk {
namespace {

// MX 0 and 1 answer at once; otherwise whole seconds below min(MX, 5); anything but a plain
// number is not answered.
TEST(SsdpSearchResponderTest, ReplyDelayFollowsMx) {
  const struct {
    const char* mx;
    uint32_t random;
    std::optional<unsigned> seconds;
  } kCases[] = {
      {"1", 0, 0u},
      {"1", 12345, 0u},
      {"0", 7, 0u},
      {"2", 3, 1u},
      {"3", 0, 0u},
      {"3", 4, 1u},
      {"3", 5, 2u},
      {"5", 9, 4u},
      {"10", 9, 4u},
      {"120", 10, 0u},
      {"99999999999999999999999", 8, 3u},
      {"", 0, std::nullopt},
      {"1x", 0, std::nullopt},
      {" 1", 0, std::nullopt},
      {"-1", 0, std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mx);
    EXPECT_EQ(SearchReplyDelaySeconds(c.mx, c.random), c.seconds);
  }
}

}  // namespace
}  // namespace upnp::sdk
