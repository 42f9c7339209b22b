// Runs the playback runner (the whole playback stack with the window's logic), or the desktop
// program itself (offscreen), in the renderer namespace of a fresh namespace pair, serves media
// from the controller namespace and drives the renderer from there with a real control point, as a
// phone would. The test thread is moved into the controller namespace for the fixture's lifetime.
#ifndef TESTS_PLAYBACK_PLAYBACK_FIXTURE_H_
#define TESTS_PLAYBACK_PLAYBACK_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/netns_runner_fixture.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/test_http_server.h"
#include "tests/support/tone.h"
#include "tests/support/upnp_control_point.h"

namespace playback_test {

using Millis = std::chrono::milliseconds;

inline constexpr char kAVT[] = "urn:schemas-upnp-org:service:AVTransport:1";
inline constexpr char kRCS[] = "urn:schemas-upnp-org:service:RenderingControl:1";

// A generated tone and what the tests compare against.
struct Tone {
  std::shared_ptr<const std::string> bytes;
  std::string md5Hex;
  double seconds = 0;
};

using test_support::PhoneMetadata;

// The S16 stereo PCM that SDL's disk driver wrote: the span from the first to the last non-silent
// frame, and the left channel's frequency estimated from its zero crossings.
struct PcmSummary {
  int64_t nonSilentFrames = 0;
  double frequencyHz = 0;
};
PcmSummary AnalysePcm(const std::filesystem::path& raw);

class PlaybackFixture : public test_support::NetnsRunnerFixture {
 protected:
  PlaybackFixture();
  ~PlaybackFixture() override;

  // Brings up the namespaces and the media server. Fatal failures on error.
  void SetUpNetwork();
  // Starts `runner` (default: the playback runner next to the tests) with `args` in the renderer
  // namespace and discovers it. Its instance locks are named after this fixture, so that runs in
  // parallel never hand over to each other. Fatal failures on error.
  void StartRunner(const std::filesystem::path& runner = {},
                   const std::vector<std::string>& args = {});
  // Starts the desktop program (bin/zemor_dlna, offscreen) with `args` in the renderer namespace
  // instead, as a throw-away user (its instance locks have fixed names, private per user), and
  // discovers it. Skips when programs cannot be run as another user (check IsSkipped()).
  void StartDesktopProgram(const std::vector<std::string>& args = {});
  // Starts the development runner (the same stack, taking the window's commands on `fifo`, see
  // DevRunnerCommand) in the renderer namespace instead, and discovers it.
  void StartDevRunner(const std::string& fifo);
  // Whether the program prints its window's view ("view: ..." lines): the runner does, the
  // desktop program draws it instead.
  bool PrintsView() const { return !RunsDesktopProgram(); }
  // Ends the runner with SIGTERM (the quit sequence) and returns its exit status.
  std::optional<test_support::ExitStatus> StopRunner();
  // Finds the renderer by SSDP from `localAddress` and reads its control URLs.
  bool Discover(const std::string& localAddress = test_support::NetnsPair::kControllerAddr);

  // A tone of `seconds` at `freqHz` (MP3 at 128 kbit/s unless `format` says otherwise, see
  // test_support::MakeTone), served at `path` from memory (the generated file is removed).
  Tone MakeTone(const std::string& path,
                double seconds,
                double freqHz,
                test_support::TestRoute route = {},
                const std::string& format = "mp3",
                const test_support::ToneOptions& options = {});

  // An action with InstanceID 0 and `args`.
  test_support::SoapResult Call(const std::string& serviceType,
                                const std::string& action,
                                const test_support::Pairs& args = {});
  // SetAVTransportURI, then Play; true when both succeeded.
  bool Push(const std::string& url, const std::string& metadata);
  bool PushAndPlay(const std::string& url, const std::string& metadata);
  std::string TransportState();
  ::testing::AssertionResult WaitForTransportState(const std::string& state, Millis timeout);
  // RelTime of GetPositionInfo in seconds (-1 on failure).
  int RelTimeSeconds();
  ::testing::AssertionResult WaitForRelTime(int atLeastSeconds, Millis timeout);

  // The runner's media file for `md5Hex` (the per-user cache default).
  std::filesystem::path TempFile(const std::string& md5Hex) const;
  std::filesystem::path PcmFile() const { return temp_->path() / "out.raw"; }

  std::unique_ptr<test_support::ScopedTempDir> temp_;
  test_support::TestHttpServer server_;
  std::string locks_;  // Prefix of the runner's instance locks.
};

}  // namespace playback_test

#endif  // TESTS_PLAYBACK_PLAYBACK_FIXTURE_H_
