// A controller's transport actions on a playing push: pause, seek inside and beyond the downloaded
// part, stop, and the automatic disconnect after a stop (or its cancellation by a new push). The
// runner is given a 4 s disconnect delay in place of the program's 10 s (the unit tests cover
// that).
#include <gtest/gtest.h>

#include <string>

#include "tests/playback/playback_fixture.h"
#include "tests/support/wait_until.h"

namespace playback_test {
namespace {

using PlaybackTransportTest = PlaybackFixture;

TEST_F(PlaybackTransportTest, PauseSeekStopAndDisconnectAfterTheDelay) {
  ZEMOR_SKIP_IF_NO_NETNS();
  ASSERT_NO_FATAL_FAILURE(SetUpNetwork());
  ASSERT_NO_FATAL_FAILURE(StartRunner({}, {"--disconnect-delay-ms=4000"}));
  // 120 s of 8 kHz mono WAV (1.9 MB, seeks land on computed byte offsets), served at 48 KB/s: a
  // seek near the end lies far beyond the downloaded part and its look-ahead.
  test_support::TestRoute slow;
  slow.chunkSize = 48 * 1024 / 10;  // 48 KB/s.
  slow.pauseMs = 100;
  test_support::ToneOptions narrow;
  narrow.sampleRate = 8000;
  narrow.channels = 1;
  Tone tone = MakeTone("/long.wav", 120.0, 330.0, slow, "wav", narrow);
  ASSERT_TRUE(tone.bytes);
  ASSERT_TRUE(PushAndPlay(
      server_.Url("/long.wav"),
      PhoneMetadata("Long", tone.md5Hex, 120, static_cast<int64_t>(tone.bytes->size()))));
  ASSERT_TRUE(WaitForRelTime(1, Millis(10000))) << runner_.Stderr();

  // A pause the phone asks for reaches the transport state through the player's report.
  ASSERT_EQ(Call(kAVT, "Pause").errorCode, 0);
  EXPECT_TRUE(WaitForTransportState("PAUSED_PLAYBACK", Millis(5000)));
  int pausedAt = RelTimeSeconds();
  // Paused means the position stands: it must not move on within a second and a half.
  EXPECT_FALSE(test_support::WaitUntil([&] { return RelTimeSeconds() > pausedAt + 1; },
                                       Millis(1500), "the position to move", Millis(100)));
  EXPECT_EQ(Call(kAVT, "Pause").errorCode, 501);  // Already paused.
  ASSERT_EQ(Call(kAVT, "Play", {{"Speed", "1"}}).errorCode, 0);
  EXPECT_TRUE(WaitForTransportState("PLAYING", Millis(5000)));

  // Inside the downloaded part: no new request.
  ASSERT_EQ(Call(kAVT, "Seek", {{"Unit", "REL_TIME"}, {"Target", "00:00:02"}}).errorCode, 0);
  EXPECT_TRUE(test_support::WaitUntil(
      [&] {
        int at = RelTimeSeconds();
        return at >= 2 && at <= 5;
      },
      Millis(5000), "the position after the seek", Millis(100)));
  EXPECT_EQ(server_.Requests().size(), 1u);

  // Far beyond it: the download restarts there with a Range request. The position shows the
  // target at once; the Range request follows, and playback goes on from there.
  ASSERT_EQ(Call(kAVT, "Seek", {{"Unit", "REL_TIME"}, {"Target", "00:01:50"}}).errorCode, 0);
  ASSERT_TRUE(test_support::WaitUntil([&] { return server_.Requests().size() >= 2; }, Millis(10000),
                                      "the Range request"));
  std::vector<test_support::TestHttpServer::Request> requests = server_.Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_TRUE(WaitForRelTime(111, Millis(10000))) << runner_.Stderr();
  for (size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].range.rfind("bytes=", 0), 0u) << requests[i].range;
  }
  int64_t rangeStart = std::stoll(requests.back().range.substr(6));
  EXPECT_GT(rangeStart, static_cast<int64_t>(tone.bytes->size()) / 2);
  EXPECT_LT(rangeStart, static_cast<int64_t>(tone.bytes->size()));

  // Stop: STOPPED, the sender line waits, and after the disconnect delay the renderer disconnects
  // and restarts. The test waits for those lines, so a shorter delay only makes it quicker.
  ASSERT_EQ(Call(kAVT, "Stop").errorCode, 0);
  EXPECT_TRUE(WaitForTransportState("STOPPED", Millis(5000)));
  size_t resets = CountInLog("Net work changed!");
  EXPECT_TRUE(WaitForLog("view: sender(缓冲中)", 0, Millis(3000)));
  EXPECT_TRUE(WaitForLog("view: sender(DLNA设备已断开)", 0, Millis(20000)));
  EXPECT_TRUE(WaitForLog("Net work changed!", resets, Millis(3000)));
  // Waiting came first, then the disconnect, then the restart.
  const std::string out = runner_.Stdout();
  const size_t waiting = out.rfind("view: sender(缓冲中)");
  const size_t disconnected = out.rfind("view: sender(DLNA设备已断开)");
  ASSERT_NE(waiting, std::string::npos);
  ASSERT_NE(disconnected, std::string::npos);
  EXPECT_LT(waiting, disconnected) << out;
  EXPECT_TRUE(WaitForTransportState("NO_MEDIA_PRESENT", Millis(10000)));

  // The restarted renderer takes a new push.
  Tone next = MakeTone("/next.mp3", 20.0, 550.0);
  ASSERT_TRUE(PushAndPlay(
      server_.Url("/next.mp3"),
      PhoneMetadata("Next", next.md5Hex, 20, static_cast<int64_t>(next.bytes->size()))));
  EXPECT_TRUE(WaitForRelTime(1, Millis(10000)));

  // A stop followed at once by a new push: no disconnect. Five seconds of the new push's playback
  // cover the whole 4 s disconnect delay after the stop.
  ASSERT_EQ(Call(kAVT, "Stop").errorCode, 0);
  EXPECT_TRUE(WaitForTransportState("STOPPED", Millis(5000)));
  resets = CountInLog("Net work changed!");
  ASSERT_TRUE(PushAndPlay(
      server_.Url("/next.mp3"),
      PhoneMetadata("Next", next.md5Hex, 20, static_cast<int64_t>(next.bytes->size()))));
  EXPECT_TRUE(WaitForRelTime(5, Millis(20000))) << runner_.Stderr();
  EXPECT_EQ(CountInLog("Net work changed!"), resets);
  EXPECT_EQ(TransportState(), "PLAYING");
}

}  // namespace
}  // namespace playback_test
