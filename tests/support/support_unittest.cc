/*
 * Unit tests for the test-support helpers: the child-process runner (RunCommand and Process),
 * source and build path lookup, temporary folders, and the tone generator. The process tests check
 * exit codes, death by signal, timeouts, killing and reaping on destruction, a grace period before
 * SIGKILL, output captured to memory or files, environment and working directory, and that stray
 * descriptors are not inherited. The tone tests decode a generated WAV by hand to check its sample
 * count, peak and frequency. Compressed formats are checked with ffprobe's reported duration, and
 * that test is skipped when ffprobe is absent.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/tone.h"

namespace test_support {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A missing or unreadable file gives an empty string, because the stream fails before the first
// read.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ProcessTest, RunReportsExitAndOutput) {
  // Each row is a shell script and its expected result. For the signal row the exit code and
  // output are not compared: `kill -TERM $$` makes the shell signal itself, so the status carries
  // SIGTERM instead of a code.
  const struct {
    const char* script;
    int code;
    int signal;
    const char* out;
    const char* err;
  } kCases[] = {
      {"echo hello", 0, 0, "hello\n", ""},
      {"echo oops >&2; exit 3", 3, 0, "", "oops\n"},
      {"kill -TERM $$", -1, SIGTERM, "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.script);
    RunResult r = RunCommand({"sh", "-c", c.script}, seconds(10));
    ASSERT_TRUE(r.started) << r.err;
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status.signal, c.signal);
    if (c.signal == 0) {
      EXPECT_EQ(r.status.code, c.code);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
    }
  }
  // printf turns the escape into a NUL byte, and the expectation is built with an explicit length
  // of 3. This shows that captured output keeps bytes after a zero instead of stopping at it.
  RunResult binary = RunCommand({"printf", "a\\0b"});
  EXPECT_EQ(binary.out, std::string("a\0b", 3));
}

TEST(ProcessTest, ReportsMissingProgram) {
  Process p;
  EXPECT_FALSE(p.Start({"/nonexistent/zemor-no-such-program"}));
  EXPECT_NE(p.Error().find("cannot start"), std::string::npos) << p.Error();
  // A bare name that is not found on PATH comes back as started == false, not as a started process
  // that failed.
  EXPECT_FALSE(RunCommand({"zemor-no-such-program-xyz"}).started);
}

TEST(ProcessTest, WaitTimesOutThenKillEndsChild) {
  Process p;
  ASSERT_TRUE(p.Start({"sleep", "30"})) << p.Error();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(p.Wait(milliseconds(100)));
  // 90 ms rather than 100 leaves a little margin for how the wait's timer is rounded.
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(90));
  EXPECT_TRUE(p.IsRunning());
  auto status = p.Kill();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_FALSE(p.IsRunning());
}

TEST(ProcessTest, RunKillsAtTimeout) {
  RunResult r = RunCommand({"sleep", "30"}, milliseconds(200));
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.Success());
}

TEST(ProcessTest, DestructorKillsAndReaps) {
  pid_t pid = -1;
  {
    Process p;
    ASSERT_TRUE(p.Start({"sleep", "30"}));
    pid = p.pid();
    // Signal 0 delivers nothing; it only checks that the pid still exists while the child runs.
    EXPECT_EQ(kill(pid, 0), 0);
  }
  // Reaped: the pid no longer names our child.
  EXPECT_NE(kill(pid, 0), 0);
}

TEST(ProcessTest, TerminateGivesGraceThenKills) {
  Process stubborn;
  // The shell ignores TERM and exec keeps that ignored disposition for sleep, so the TERM from
  // Terminate has no effect and the 200 ms grace must end in SIGKILL. Waiting for "ready" first
  // makes sure the trap is in place before the signal is sent.
  ASSERT_TRUE(stubborn.Start({"sh", "-c", "trap '' TERM; echo ready; exec sleep 30"}));
  ASSERT_TRUE(stubborn.WaitForOutput("ready", seconds(10)));
  auto status = stubborn.Terminate(milliseconds(200));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGKILL);
}

TEST(ProcessTest, WaitForOutputSeesLinesWhileRunning) {
  Process p;
  ASSERT_TRUE(p.Start({"sh", "-c", "echo first; sleep 0.2; echo second >&2; exec sleep 30"}));
  // "second" is written to stderr after a pause, yet the wait matches it. The next two checks show
  // that the two streams are still kept apart.
  EXPECT_TRUE(p.WaitForOutput("second", seconds(10)));
  EXPECT_EQ(p.Stdout(), "first\n");
  EXPECT_EQ(p.Stderr(), "second\n");
  Process quick;
  ASSERT_TRUE(quick.Start({"true"}));
  // `true` exits without printing, so the wait for text that never comes returns false.
  EXPECT_FALSE(quick.WaitForOutput("never", seconds(10)));
}

TEST(ProcessTest, WritesOutputToFilesAndPassesEnvironment) {
  ScopedTempDir dir;
  ASSERT_TRUE(dir.IsValid());
  Process p;
  ProcessOptions options;
  options.stdoutMode = OutputMode::kFile;
  options.stdoutFile = dir.path() / "out.txt";
  options.stderrMode = OutputMode::kFile;
  options.stderrFile = dir.path() / "err.txt";
  options.env = {"ZEMOR_TEST_VALUE=42", "HOME=/zemor-home"};
  options.workingDir = dir.path();
  ASSERT_TRUE(p.Start({"sh", "-c", "echo $ZEMOR_TEST_VALUE $HOME; pwd; echo e >&2"}, options));
  auto status = p.Wait(seconds(10));
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->Success()) << status->ToString();
  // pwd shows that workingDir was applied, and the HOME value shows that the given environment
  // replaced the inherited one.
  EXPECT_EQ(ReadFile(dir.path() / "out.txt"), "42 /zemor-home\n" + dir.path().string() + "\n");
  EXPECT_EQ(ReadFile(dir.path() / "err.txt"), "e\n");
}

TEST(ProcessTest, ChildDoesNotInheritOurDescriptors) {
  // Deliberately without FD_CLOEXEC, and high enough not to be confused with ls's own fds.
  const int leaky = fcntl(STDERR_FILENO, F_DUPFD, 57);
  ASSERT_GE(leaky, 57);
  RunResult r = RunCommand({"ls", "/proc/self/fd"});
  close(leaky);
  ASSERT_TRUE(r.Success());
  // Finding descriptor 2 proves that the listing worked and that stderr reached the child. The
  // leaky descriptor must be missing from the list.
  EXPECT_NE(r.out.find("2\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(std::to_string(leaky) + "\n"), std::string::npos) << r.out;
}

TEST(PathsTest, FindsSourceBinaryAndTools) {
  EXPECT_TRUE(std::filesystem::exists(SourceDir() / "CMakeLists.txt")) << SourceDir();
  EXPECT_TRUE(std::filesystem::exists(BinaryDir() / "CMakeCache.txt")) << BinaryDir();
  EXPECT_TRUE(std::filesystem::exists(NetnsScript()));
  EXPECT_TRUE(FindExecutable("sh"));
  EXPECT_FALSE(FindExecutable("zemor-no-such-program-xyz"));
  std::filesystem::path kept;
  {
    // The file written inside shows that the folder is removed together with its contents when the
    // object goes out of scope.
    ScopedTempDir dir("zemor-paths");
    kept = dir.path();
    EXPECT_TRUE(std::filesystem::is_directory(kept));
    std::ofstream(kept / "f") << "x";
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

// Reads the data chunk of a canonical 16-bit PCM WAV file.
std::vector<int16_t> ReadWavSamples(const std::string& bytes) {
  std::vector<int16_t> samples;
  // Skips the 12-byte RIFF/WAVE header, then walks the chunks by their id and length until it
  // reaches "data". No other chunk is read.
  size_t pos = 12;
  while (pos + 8 <= bytes.size()) {
    const std::string id = bytes.substr(pos, 4);
    uint32_t size = 0;
    // Chunk sizes are little-endian 32-bit values, built up here starting from the highest byte.
    for (int i = 3; i >= 0; --i) {
      size = (size << 8) | static_cast<uint8_t>(bytes[pos + 4 + i]);
    }
    if (id == "data") {
      // The sample count is clamped to the bytes actually present, so a truncated file yields
      // fewer samples instead of a read past the end. Dividing by 2 turns bytes into 16-bit
      // samples.
      const size_t n = std::min<size_t>(size, bytes.size() - pos - 8) / 2;
      samples.resize(n);
      for (size_t i = 0; i < n; ++i) {
        const size_t at = pos + 8 + 2 * i;
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) |
                                          (static_cast<uint8_t>(bytes[at + 1]) << 8));
      }
      break;
    }
    // RIFF pads odd-sized chunks to an even length, so the pad byte is skipped as well.
    pos += 8 + size + (size & 1);
  }
  return samples;
}

TEST(ToneTest, WavHasExactLengthFrequencyAndLevel) {
  ScopedTempDir dir;
  const auto path = dir.path() / "tone.wav";
  std::string error;
  ToneOptions options;
  options.sampleRate = 8000;
  options.channels = 1;
  options.volume = 0.5;
  // At 8000 Hz mono, one second gives 8000 samples. A volume of 0.5 should peak near 0.5 × 32768 =
  // 16384, and 1000 Hz gives 1000 cycles, each with one rise through zero.
  ASSERT_TRUE(MakeTone(path, "wav", 1.0, 1000, options, &error)) << error;
  const std::vector<int16_t> samples = ReadWavSamples(ReadFile(path));
  ASSERT_EQ(samples.size(), 8000u);
  int peak = 0;
  int upCrossings = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    // Only rises from negative to non-negative are counted, so each cycle counts once.
    if (i > 0 && samples[i - 1] < 0 && samples[i] >= 0) {
      ++upCrossings;
    }
  }
  EXPECT_NEAR(peak, 16384, 600);
  EXPECT_NEAR(upCrossings, 1000, 2);
}

TEST(ToneTest, EncodesEveryFormatAtTheAskedLength) {
  auto ffprobe = FindExecutable("ffprobe");
  if (!ffprobe) {
    GTEST_SKIP() << "ffprobe not installed (scripts/install-deps.sh)";
  }
  ScopedTempDir dir;
  for (const char* format : {"flac", "mp3", "ogg", "opus", "m4a", "aac", "wma"}) {
    SCOPED_TRACE(format);
    const auto path = dir.path() / (std::string("tone.") + format);
    std::string error;
    ASSERT_TRUE(MakeTone(path, format, 2.0, 440, {}, &error)) << error;
    RunResult probe = RunCommand({ffprobe->string(), "-v", "error", "-show_entries",
                                  "format=duration", "-of", "default=nw=1:nk=1", path.string()});
    ASSERT_TRUE(probe.Success()) << probe.err;
    // The 0.15 s tolerance leaves room for the reported container duration to differ slightly from
    // the requested 2 s.
    EXPECT_NEAR(std::atof(probe.out.c_str()), 2.0, 0.15) << probe.out;
  }
  // MakeTone rejects an unknown format and a zero duration before it looks for any encoder.
  EXPECT_FALSE(MakeTone(dir.path() / "x.xyz", "xyz", 1, 440));
  EXPECT_FALSE(MakeTone(dir.path() / "x.wav", "wav", 0, 440));
}

}  // namespace
}  // namespace test_support
