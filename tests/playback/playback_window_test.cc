// The desktop program's window in a phone session, end to end: the song label and the sender line
// follow the push, and a Stop from the phone leads to the disconnect ten seconds later. The
// program traces what its labels show after each change.
#include <gtest/gtest.h>

#include "tests/playback/playback_fixture.h"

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

}  // namespace
}  // namespace playback_test
