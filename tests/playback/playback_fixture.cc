/*
 * Shared helpers for the playback tests. SetUpNetwork must run first: it enters the controller
 * namespace, creates temp_ and starts server_, which MakeTone and the Start* methods rely on. Each
 * Start* method launches a program in the renderer namespace with a home under temp_ and SDL audio
 * captured into PcmFile, then discovers it. Call wraps every SOAP action with InstanceID 0, and
 * the WaitFor* helpers poll it every 100 ms. The destructor ends the runner before stopping the
 * server.
 */
#include "tests/playback/playback_fixture.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>

#include "base/md5.h"
#include "tests/support/wait_until.h"

namespace playback_test {

namespace fs = std::filesystem;
using test_support::Pairs;
using test_support::SoapResult;

PcmSummary AnalysePcm(const fs::path& raw) {
  PcmSummary summary;
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file is read as interleaved 16-bit stereo, 4 bytes per frame. A trailing partial frame is
  // ignored, and an empty or missing file yields a zeroed summary.
  const auto* samples = reinterpret_cast<const int16_t*>(bytes.data());
  int64_t frames = static_cast<int64_t>(bytes.size() / 4);
  int64_t first = -1;
  int64_t last = -1;
  for (int64_t f = 0; f < frames; ++f) {
    // A frame counts as sound when either channel is nonzero. Silent frames between the first and
    // last sounding ones stay in the span.
    if (samples[2 * f] != 0 || samples[2 * f + 1] != 0) {
      if (first < 0) {
        first = f;
      }
      last = f;
    }
  }
  if (first < 0) {
    return summary;
  }
  summary.nonSilentFrames = last - first + 1;
  int64_t crossings = 0;
  for (int64_t f = first + 1; f <= last; ++f) {
    // Only the left channel is checked, and zero counts as non-negative.
    if ((samples[2 * (f - 1)] < 0) != (samples[2 * f] < 0)) {
      ++crossings;
    }
  }
  // Each cycle has two sign changes: 880 crossings over 44100 frames (1 s) gives 440 Hz.
  summary.frequencyHz = crossings / 2.0 / (summary.nonSilentFrames / 44100.0);
  return summary;
}

PlaybackFixture::PlaybackFixture() {
  static std::atomic<int> counter{0};
  // pid plus a per-process counter keeps lock names apart across fixtures and parallel test
  // processes.
  locks_ = "zemor-playback-test-" + std::to_string(getpid()) + "x" + std::to_string(counter++);
}

PlaybackFixture::~PlaybackFixture() {
  EndRunner();  // Before the media it may still be fetching goes away.
  server_.Stop();
  test_support::RemoveSharedMemory(locks_ + ".");
}

void PlaybackFixture::SetUpNetwork() {
  // The namespace is entered before temp_ exists and before the server binds the controller
  // address.
  ASSERT_NO_FATAL_FAILURE(EnterController());
  temp_ = std::make_unique<test_support::ScopedTempDir>("zemor-playback-test");
  ASSERT_TRUE(temp_->IsValid());
  // The program's folders exist from the start: helpers started before it use them too.
  test_support::MakeProgramHome(temp_->path());
  ASSERT_TRUE(server_.Start(test_support::NetnsPair::kControllerAddr));
}

namespace {

// What the program under test gets from the fixture's folders (under `root`): its home there, and
// its sound captured into `pcm`.
std::vector<std::string> ProgramEnv(const fs::path& root, const fs::path& pcm) {
  std::vector<std::string> env = test_support::MakeProgramHome(root);
  // SDL's disk driver writes the played sound to pcm, and the offscreen Qt platform needs no
  // display.
  env.insert(env.end(), {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + pcm.string(),
                         "QT_QPA_PLATFORM=offscreen"});
  return env;
}

}  // namespace

void PlaybackFixture::StartRunner(const fs::path& runner, const std::vector<std::string>& args) {
  fs::path path =
      runner.empty() ? test_support::BinaryDir() / "bin" / "zemor_playback_runner" : runner;
  // The lock prefix precedes the caller's args.
  std::vector<std::string> argv = {path.string(), "--locks=" + locks_};
  argv.insert(argv.end(), args.begin(), args.end());
  ASSERT_NO_FATAL_FAILURE(
      StartInRenderer(argv, ProgramEnv(temp_->path(), PcmFile()), "runner: started"));
  ASSERT_TRUE(Discover()) << runner_.Stderr();
}

void PlaybackFixture::StartDevRunner(const std::string& fifo) {
  const std::vector<std::string> argv = {
      (test_support::BinaryDir() / "bin" / "zemor_dev_runner").string(), "--control", fifo,
      "--locks=" + locks_};
  ASSERT_NO_FATAL_FAILURE(
      StartInRenderer(argv, ProgramEnv(temp_->path(), PcmFile()), "zemor_dev_runner: started"));
  ASSERT_TRUE(Discover()) << runner_.Stderr();
}

void PlaybackFixture::StartDesktopProgram(const std::vector<std::string>& args) {
  // The program writes its media files and the captured sound into the fixture's folders.
  ASSERT_NO_FATAL_FAILURE(NetnsRunnerFixture::StartDesktopProgram(
      temp_->path(), args, ProgramEnv(temp_->path(), PcmFile())));
  // The base call may skip the test, and then there is no program to discover.
  if (IsSkipped()) {
    return;
  }
  ASSERT_TRUE(Discover()) << runner_.Stderr();
}

std::optional<test_support::ExitStatus> PlaybackFixture::StopRunner() {
  // SIGTERM starts the quit sequence, and the wait is bounded at 15 s.
  runner_.Signal(SIGTERM);
  return runner_.Wait(Millis(15000));
}

bool PlaybackFixture::Discover(const std::string& localAddress) {
  return DiscoverRenderer(localAddress);
}

Tone PlaybackFixture::MakeTone(const std::string& path,
                               double seconds,
                               double freqHz,
                               test_support::TestRoute route,
                               const std::string& format,
                               const test_support::ToneOptions& options) {
  Tone tone;
  fs::path file = temp_->path() / ("tone" + std::to_string(freqHz) + "." + format);
  std::string error;
  if (!test_support::MakeTone(file, format, seconds, freqHz, options, &error)) {
    ADD_FAILURE() << error;
    return tone;
  }
  std::ifstream in(file, std::ios::binary);
  auto bytes = std::make_shared<std::string>((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
  in.close();
  std::error_code ec;
  fs::remove(file, ec);  // Served from memory: long runs keep the disk clean.
  // The digest of the served bytes is what tests pass in metadata and what TempFile names.
  tone.md5Hex = base::MD5DigestToBase16(base::MD5Sum(*bytes));
  tone.seconds = seconds;
  tone.bytes = bytes;
  // The route shares the tone's bytes rather than holding its own.
  route.body = bytes;
  route.contentType = "audio/mpeg";
  server_.SetRoute(path, route);
  return tone;
}

SoapResult PlaybackFixture::Call(const std::string& serviceType,
                                 const std::string& action,
                                 const Pairs& args) {
  Pairs all = {{"InstanceID", "0"}};
  all.insert(all.end(), args.begin(), args.end());
  return CallAction(serviceType, action, all, Millis(10000));
}

bool PlaybackFixture::Push(const std::string& url, const std::string& metadata) {
  SoapResult set =
      Call(kAVT, "SetAVTransportURI", {{"CurrentURI", url}, {"CurrentURIMetaData", metadata}});
  EXPECT_EQ(set.errorCode, 0) << set.errorDescription << set.error;
  // Success needs both errorCode 0 and an empty error. A failure is reported by EXPECT_EQ without
  // aborting the test.
  return set.errorCode == 0 && set.error.empty();
}

bool PlaybackFixture::PushAndPlay(const std::string& url, const std::string& metadata) {
  // Play is sent only after the URI was accepted.
  if (!Push(url, metadata)) {
    return false;
  }
  SoapResult play = Call(kAVT, "Play", {{"Speed", "1"}});
  EXPECT_EQ(play.errorCode, 0) << play.errorDescription << play.error;
  return play.errorCode == 0 && play.error.empty();
}

std::string PlaybackFixture::TransportState() {
  return Call(kAVT, "GetTransportInfo").Out("CurrentTransportState");
}

::testing::AssertionResult PlaybackFixture::WaitForTransportState(const std::string& state,
                                                                  Millis timeout) {
  return test_support::WaitUntil([&] { return TransportState() == state; }, timeout,
                                 "transport state " + state, Millis(100));
}

int PlaybackFixture::RelTimeSeconds() {
  std::string text = Call(kAVT, "GetPositionInfo").Out("RelTime");
  int h = 0;
  int m = 0;
  int s = 0;
  // "00:01:05" gives 65. Unparsable text gives -1, which never satisfies a wait for a non-negative
  // time.
  if (std::sscanf(text.c_str(), "%d:%d:%d", &h, &m, &s) != 3) {
    return -1;
  }
  return h * 3600 + m * 60 + s;
}

::testing::AssertionResult PlaybackFixture::WaitForRelTime(int atLeastSeconds, Millis timeout) {
  return test_support::WaitUntil([&] { return RelTimeSeconds() >= atLeastSeconds; }, timeout,
                                 "RelTime " + std::to_string(atLeastSeconds) + " s", Millis(100));
}

fs::path PlaybackFixture::TempFile(const std::string& md5Hex) const {
  return temp_->path() / "cache" / "ZeMor8" / "dlna" / (md5Hex + ".zm!");
}

}  // namespace playback_test
