// The window in a phone session, end to end. The desktop program's song label and sender line
// follow the push, and a Stop from the phone leads to the disconnect ten seconds later (the
// program traces what its labels show after each change). The window's Play after a Stop, given
// through the development runner's commands.
#include <gtest/gtest.h>

#include "tests/playback/playback_fixture.h"
#include "tests/support/wait_until.h"

namespace playback_test {
namespace {

class PlaybackWindowTest : public PlaybackFixture {
 protected:
  static std::string SongLine(const std::string& text) {
    return "void MainForm::ShowSong(){ text(" + text + ") }";
  }
  static std::string SenderLine(const std::string& text) {
    return "void MainForm::SetSenderLine(){ text(" + text + ") }";
  }
};

TEST_F(PlaybackWindowTest, ShowsTheSongAndSenderAndDisconnectsTenSecondsAfterAStop) {
  ZEMOR_SKIP_IF_NO_NETNS();
  ASSERT_NO_FATAL_FAILURE(SetUpNetwork());
  ASSERT_NO_FATAL_FAILURE(StartDesktopProgram());
  if (IsSkipped()) {
    return;
  }
  Tone tone = MakeTone("/song.mp3", 30.0, 440.0);
  ASSERT_TRUE(tone.bytes);
  ASSERT_TRUE(PushAndPlay(
      server_.Url("/song.mp3"),
      PhoneMetadata("夜空中最亮的星", tone.md5Hex, 30, static_cast<int64_t>(tone.bytes->size()))));
  EXPECT_TRUE(WaitForLog(SongLine("夜空中最亮的星"), 0, Millis(10000))) << runner_.Stderr();
  EXPECT_TRUE(WaitForLog(SenderLine("小明的手机"), 0, Millis(10000))) << runner_.Stderr();
  EXPECT_TRUE(WaitForRelTime(1, Millis(10000)));

  // The phone stops: the sender line waits, and only after the ten-second delay does the window
  // say that the device is gone.
  ASSERT_EQ(Call(kAVT, "Stop").errorCode, 0);
  EXPECT_TRUE(WaitForLog(SenderLine("缓冲中"), 0, Millis(3000))) << runner_.Stderr();
  EXPECT_FALSE(WaitForLog(SenderLine("DLNA设备已断开"), 0, Millis(8000)));
  EXPECT_TRUE(WaitForLog(SenderLine("DLNA设备已断开"), 0, Millis(8000))) << runner_.Stderr();
  EXPECT_TRUE(WaitForTransportState("NO_MEDIA_PRESENT", Millis(10000)));

  std::optional<test_support::ExitStatus> status = StopRunner();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->Success()) << status->ToString() << runner_.Stderr();
}

// The window's Play after the window's Stop opens the item again and plays it from its file; after
// a controller's Stop, which forgets the item, it plays nothing and the renderer stays stopped.
TEST_F(PlaybackWindowTest, WindowPlayAfterStopReopensTheItemUnlessTheControllerStopped) {
  ZEMOR_SKIP_IF_NO_NETNS();
  ASSERT_NO_FATAL_FAILURE(SetUpNetwork());
  const std::string fifo = (temp_->path() / "control").string();
  ASSERT_NO_FATAL_FAILURE(StartDevRunner(fifo));
  Tone tone = MakeTone("/song.mp3", 20.0, 440.0);
  ASSERT_TRUE(tone.bytes);
  ASSERT_TRUE(PushAndPlay(
      server_.Url("/song.mp3"),
      PhoneMetadata("Song", tone.md5Hex, 20, static_cast<int64_t>(tone.bytes->size()))));
  ASSERT_TRUE(WaitForRelTime(2, Millis(10000))) << runner_.Stderr();

  ASSERT_TRUE(DevRunnerCommand(fifo, "stop"));
  ASSERT_TRUE(WaitForTransportState("STOPPED", Millis(5000)));
  ASSERT_TRUE(test_support::WaitUntil([&] { return RelTimeSeconds() == 0; }, Millis(5000),
                                      "the position back at the start"));
  ASSERT_TRUE(DevRunnerCommand(fifo, "play"));
  EXPECT_TRUE(WaitForTransportState("PLAYING", Millis(5000)));
  EXPECT_TRUE(WaitForRelTime(2, Millis(10000))) << "PLAYING, but the engine does not play";
  EXPECT_EQ(server_.Requests().size(), 1u) << "played again from the complete file";

  ASSERT_EQ(Call(kAVT, "Stop").errorCode, 0);
  ASSERT_TRUE(WaitForTransportState("STOPPED", Millis(5000)));
  ASSERT_TRUE(DevRunnerCommand(fifo, "play"));
  EXPECT_FALSE(WaitForTransportState("PLAYING", Millis(2000)));
  EXPECT_EQ(RelTimeSeconds(), 0);
}

}  // namespace
}  // namespace playback_test
