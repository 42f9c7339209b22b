// Faults on the way of a push: the media is missing or its connection drops (the renderer
// disconnects and takes the next push), and the engine library is missing (the placeholder player
// plays nothing, the download still runs).
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/playback/playback_fixture.h"
#include "tests/support/wait_until.h"

namespace playback_test {
namespace {

namespace fs = std::filesystem;

using PlaybackFaultsTest = PlaybackFixture;

TEST_F(PlaybackFaultsTest, FailedDownloadDisconnectsAndTheNextPushPlays) {
  ZEMOR_SKIP_IF_NO_NETNS();
  ASSERT_NO_FATAL_FAILURE(SetUpNetwork());
  ASSERT_NO_FATAL_FAILURE(StartRunner());
  Tone good = MakeTone("/good.mp3", 20.0, 440.0);
  test_support::TestRoute drop;
  drop.dropAfter = 40 * 1024;
  Tone dropped = MakeTone("/drop.mp3", 20.0, 660.0, drop);

  const struct {
    const char* what;
    std::string path;
    std::string md5Hex;
  } kCases[] = {
      {"404", "/missing.mp3", std::string(32, 'a')},
      {"connection dropped", "/drop.mp3", dropped.md5Hex},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    size_t resets = CountInLog("Net work changed!");
    ASSERT_TRUE(PushAndPlay(server_.Url(c.path), PhoneMetadata("Bad", c.md5Hex, 20, 0)));
    EXPECT_TRUE(WaitForLog("Net work changed!", resets, Millis(15000))) << runner_.Stderr();
    EXPECT_TRUE(WaitForTransportState("NO_MEDIA_PRESENT", Millis(10000)));
    ASSERT_TRUE(PushAndPlay(
        server_.Url("/good.mp3"),
        PhoneMetadata("Good", good.md5Hex, 20, static_cast<int64_t>(good.bytes->size()))));
    EXPECT_TRUE(WaitForRelTime(1, Millis(10000))) << runner_.Stderr();
    ASSERT_EQ(Call(kAVT, "Stop").errorCode, 0);
    EXPECT_TRUE(WaitForTransportState("STOPPED", Millis(5000)));
  }
}

TEST_F(PlaybackFaultsTest, MissingEngineLibraryStillDownloads) {
  ZEMOR_SKIP_IF_NO_NETNS();
  ASSERT_NO_FATAL_FAILURE(SetUpNetwork());
  // The runner alone in a folder without libzmplayer.so.
  fs::path lonely = temp_->path() / "bin";
  fs::create_directories(lonely);
  fs::copy_file(test_support::BinaryDir() / "bin" / "zemor_playback_runner",
                lonely / "zemor_playback_runner");
  ASSERT_NO_FATAL_FAILURE(StartRunner(lonely / "zemor_playback_runner"));
  Tone tone = MakeTone("/tone.mp3", 3.0, 440.0);
  ASSERT_TRUE(
      PushAndPlay(server_.Url("/tone.mp3"),
                  PhoneMetadata("Tone", tone.md5Hex, 3, static_cast<int64_t>(tone.bytes->size()))));
  EXPECT_TRUE(WaitForLog("void DLNAPlayerManager::OnPlay() { return }", 0, Millis(5000)));
  EXPECT_EQ(CountInLog("PlayerEngineLibrary::PlayerEngineLibrary(){ dlopen("), 1u)
      << runner_.Stderr();
  // The download runs to the end although nothing plays it.
  std::error_code ec;
  EXPECT_TRUE(test_support::WaitUntil(
      [&] { return fs::file_size(TempFile(tone.md5Hex), ec) == tone.bytes->size(); }, Millis(10000),
      "the whole download on disk"));
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(Call(kAVT, "GetPositionInfo").Out("RelTime"), "00:00:00");
  EXPECT_EQ(CountInLog("view: playing"), 0u);
  std::optional<test_support::ExitStatus> status = StopRunner();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->Success()) << status->ToString();
}

}  // namespace
}  // namespace playback_test
