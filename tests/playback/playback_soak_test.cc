// The soak benchmark's short version (bench/soak runs the long one and prints the memory): a
// hundred generated items in five formats pushed with the phone's transport actions, some left to
// end, an automatic disconnect every twentieth, the subscriptions renewed. Every push must play,
// and the runner's descriptors and threads after the last push must not exceed those after the
// twentieth: by then every format, an item's end, a disconnect with the renderer's restart and a
// renewal have each been through more than once, so whatever is created once for good exists.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/playback/playback_soak.h"

namespace playback_test {
namespace {

using PlaybackSoakTest = PlaybackSoak;

TEST_F(PlaybackSoakTest, HundredPushesPlayWithoutGrowingDescriptorsOrThreads) {
  ZEMOR_SKIP_IF_NO_NETNS();
  SoakOptions options;
  options.pushes = 100;
  options.sampleEvery = 20;
  options.warmUp = 20;
  options.disconnectEvery = 20;
  ASSERT_NO_FATAL_FAILURE(StartSoak(options));
  SoakResult result = RunSoak(options, [](const SoakSample& s) {
    std::printf("after %d pushes: %d descriptors, %d threads, RSS %lld kB, %zu events\n", s.pushes,
                s.usage.fds, s.usage.threads, static_cast<long long>(s.usage.rssKb), s.events);
  });
  std::string failures;
  for (const std::string& f : result.failures) {
    failures += f + "\n";
  }
  EXPECT_EQ(result.played, options.pushes) << failures << runner_.Stderr();
  EXPECT_EQ(result.stepFailures, 0) << failures;
  EXPECT_EQ(result.disconnects, options.pushes / options.disconnectEvery) << failures;
  EXPECT_GT(result.renewed, 0);
  const SoakSample* warmUp = result.WarmUp(options);
  const SoakSample* last = result.Last();
  ASSERT_TRUE(warmUp && last && last->pushes == options.pushes);
  EXPECT_GT(last->events, 0u) << "the subscriptions stayed alive";
  EXPECT_LE(last->usage.fds, warmUp->usage.fds) << "descriptors grew";
  EXPECT_LE(last->usage.threads, warmUp->usage.threads) << "threads grew";
}

}  // namespace
}  // namespace playback_test
