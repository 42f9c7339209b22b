// A phone's push, end to end: the renderer downloads the item into its hash-named file, the engine
// decodes it to the (captured) audio device, and the renderer answers as the phone expects.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/md5.h"
#include "tests/playback/playback_fixture.h"

namespace playback_test {
namespace {

namespace fs = std::filesystem;

std::string FileMd5(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return base::MD5DigestToBase16(base::MD5Sum(bytes));
}

// Run against the test runner (which prints what the window shows) and the desktop program.
class PlaybackPushTest : public PlaybackFixture, public testing::WithParamInterface<bool> {
 protected:
  bool Desktop() const { return GetParam(); }
  // Waits for the window's line when the program prints its view.
  void ExpectViewAfter(const std::string& line, size_t before) {
    if (PrintsView()) {
      EXPECT_TRUE(WaitForLog(line, before, Millis(10000))) << runner_.Stdout();
    }
  }
};

TEST_P(PlaybackPushTest, PushedTonePlaysReplaysFromItsFileAndPlaysWithoutMetadata) {
  ZEMOR_SKIP_IF_NO_NETNS();
  ASSERT_NO_FATAL_FAILURE(SetUpNetwork());
  if (Desktop()) {
    ASSERT_NO_FATAL_FAILURE(StartDesktopProgram());
    if (IsSkipped()) {
      return;
    }
  } else {
    ASSERT_NO_FATAL_FAILURE(StartRunner());
  }
  Tone tone = MakeTone("/tone.mp3", 3.0, 440.0);
  ASSERT_TRUE(tone.bytes);
  std::string url = server_.Url("/tone.mp3");
  std::string metadata =
      PhoneMetadata("Tone 440", tone.md5Hex, 3, static_cast<int64_t>(tone.bytes->size()));

  ASSERT_TRUE(PushAndPlay(url, metadata));
  EXPECT_TRUE(WaitForRelTime(1, Millis(10000))) << runner_.Stderr();
  EXPECT_EQ(TransportState(), "PLAYING");
  if (PrintsView()) {
    ASSERT_TRUE(WaitForLog("view: sender(小明的手机)", 0, Millis(5000))) << runner_.Stdout();
    EXPECT_EQ(CountInLog("view: song(Tone 440)"), 1u);
  }
  // The natural end reaches the renderer.
  EXPECT_TRUE(WaitForTransportState("STOPPED", Millis(15000))) << runner_.Stderr();
  EXPECT_EQ(FileMd5(TempFile(tone.md5Hex)), tone.md5Hex);
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].range, "");

  // The same item again: served from its complete file, no HTTP request.
  size_t playingBefore = CountInLog("view: playing");
  ASSERT_TRUE(PushAndPlay(url, metadata));
  ExpectViewAfter("view: playing", playingBefore);
  EXPECT_TRUE(WaitForTransportState("STOPPED", Millis(15000)));
  EXPECT_EQ(server_.Requests().size(), 1u);

  // Without metadata: the default title, the all-zero file name, a new download.
  playingBefore = CountInLog("view: playing");
  ASSERT_TRUE(PushAndPlay(url, ""));
  ExpectViewAfter("view: playing", playingBefore);
  if (PrintsView()) {
    EXPECT_EQ(CountInLog("view: song(音乐播放中)"), 1u);
  }
  EXPECT_TRUE(WaitForTransportState("STOPPED", Millis(15000)));
  EXPECT_EQ(server_.Requests().size(), 2u);
  EXPECT_EQ(FileMd5(TempFile(std::string(32, '0'))), tone.md5Hex);

  std::optional<test_support::ExitStatus> status = StopRunner();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->Success()) << status->ToString() << runner_.Stderr();
  if (PrintsView()) {
    EXPECT_EQ(CountInLog("view: quit"), 1u);
  }

  // The audio device is opened afresh for each item, so the capture holds the last play: exactly
  // the 3 s tone at 44.1 kHz (within one 10 ms block), at its pitch.
  PcmSummary pcm = AnalysePcm(PcmFile());
  EXPECT_NEAR(pcm.nonSilentFrames, 3 * 44100, 441);
  EXPECT_NEAR(pcm.frequencyHz, 440.0, 10.0);
}

INSTANTIATE_TEST_SUITE_P(Programs,
                         PlaybackPushTest,
                         testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& param) {
                           return param.param ? "DesktopProgram" : "TestRunner";
                         });

}  // namespace
}  // namespace playback_test
