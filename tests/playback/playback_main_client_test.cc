// The main client's side: every push asks it to pause, and its stop request ends the renderer
// through the quit sequence (exit code 0).
#include <signal.h>

#include <gtest/gtest.h>

#include "tests/playback/playback_fixture.h"

namespace playback_test {
namespace {

using PlaybackMainClientTest = PlaybackFixture;

TEST_F(PlaybackMainClientTest, PushAsksForAPauseAndAStopRequestQuits) {
  ZEMOR_SKIP_IF_NO_NETNS();
  ASSERT_NO_FATAL_FAILURE(SetUpNetwork());
  test_support::Process stub;
  test_support::ProcessOptions options;
  options.netns = net_.RendererNs();  // It uses local sockets only; kept beside the renderer.
  options.env = {"XDG_RUNTIME_DIR=" + (temp_->path() / "runtime").string()};
  ASSERT_TRUE(stub.Start({(test_support::BinaryDir() / "bin" / "zemor_main_client_stub").string()},
                         options))
      << stub.Error();
  ASSERT_TRUE(stub.WaitForOutput("serving UPnPZemorChannel_Zemor2DLNA", Millis(10000)))
      << stub.Stdout();
  ASSERT_NO_FATAL_FAILURE(StartRunner());
  ASSERT_TRUE(stub.WaitForOutput("connected to UPnPZemorChannel_DLNA2Zemor", Millis(10000)))
      << stub.Stdout();

  Tone tone = MakeTone("/tone.mp3", 3.0, 440.0);
  ASSERT_TRUE(PushAndPlay(server_.Url("/tone.mp3"), PhoneMetadata("Tone", tone.md5Hex, 3, 0)));
  EXPECT_TRUE(stub.WaitForOutput("pause request 1 ", Millis(5000))) << stub.Stdout();

  ASSERT_TRUE(stub.Signal(SIGUSR2));  // "stop"
  std::optional<test_support::ExitStatus> status = runner_.Wait(Millis(15000));
  ASSERT_TRUE(status) << runner_.Stdout();
  EXPECT_TRUE(status->Success()) << status->ToString() << runner_.Stderr();
  EXPECT_EQ(CountInLog("view: quit"), 1u);
  EXPECT_EQ(CountInLog("runner: exit 0"), 1u);
  stub.Terminate(Millis(5000));
}

}  // namespace
}  // namespace playback_test
