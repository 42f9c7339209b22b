// A network change while idle: a new interface with its address in the renderer namespace
// restarts the UPnP stack, and the device answers on the new network.
#include <gtest/gtest.h>

#include "tests/playback/playback_fixture.h"
#include "tests/support/wait_until.h"

namespace playback_test {
namespace {

using PlaybackNetworkTest = PlaybackFixture;

TEST_F(PlaybackNetworkTest, NewInterfaceRestartsTheIdleStack) {
  ZEMOR_SKIP_IF_NO_NETNS();
  ASSERT_NO_FATAL_FAILURE(SetUpNetwork());
  ASSERT_NO_FATAL_FAILURE(StartRunner());
  EXPECT_EQ(CountInLog("Net work changed!"), 0u);

  ASSERT_TRUE(net_.AddInterface()) << net_.Error();
  EXPECT_TRUE(WaitForLog("Net work changed!", 0, Millis(5000))) << runner_.Stderr();
  ASSERT_TRUE(Discover(test_support::NetnsPair::kControllerAddr2));
  EXPECT_NE(location_.find(test_support::NetnsPair::kRendererAddr2), std::string::npos)
      << location_;
  EXPECT_EQ(TransportState(), "NO_MEDIA_PRESENT");

  // An address that merely disappears is no change.
  size_t resets = CountInLog("Net work changed!");
  ASSERT_TRUE(net_.RemoveInterface()) << net_.Error();
  // The checker polls every half second: three polls go by without a notification.
  EXPECT_FALSE(test_support::WaitUntil([&] { return CountInLog("Net work changed!") > resets; },
                                       Millis(1500), "a notification"));
}

}  // namespace
}  // namespace playback_test
