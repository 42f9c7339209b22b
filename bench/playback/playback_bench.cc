// Playback figures, run on demand (never from ctest), as root:
//   build/<dir>/bin/zemor_playback_bench
// In fresh network namespaces it starts the playback runner (SDL's disk driver captures the PCM),
// serves media from the controller namespace and measures:
//   1. Play request -> first decoded PCM at the audio sink, 128 kbit/s MP3 (goal: under 150 ms);
//   2. replay of a completed item of about 10 MB -> first PCM (the first replay verifies the file's
//   MD5,
//      later ones find it verified);
//   3. CPU time of 30 s of MP3 playback, ours against gmediarender (a peer renderer) playing the
//      same file through a real-time GStreamer sink (goal: ours no more).
// Everything it starts runs inside the namespaces and is ended by its PID.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/playback/playback_fixture.h"

namespace playback_test {
namespace {

using Clock = std::chrono::steady_clock;

// utime + stime of /proc/<path>/stat, in seconds.
double CpuSecondsOf(const std::string& statPath) {
  std::ifstream in(statPath);
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos) {
    return -1;
  }
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  // Fields after the name start at 3 (state); utime and stime are 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) {
      utime = std::stol(field);
    } else if (i == 15) {
      stime = std::stol(field);
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double CpuSeconds(pid_t pid) {
  return CpuSecondsOf("/proc/" + std::to_string(pid) + "/stat");
}

// CPU seconds per thread name (threads of one name added up).
std::map<std::string, double> ThreadCpu(pid_t pid) {
  std::map<std::string, double> byName;
  std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    byName[name] += CpuSecondsOf((task.path() / "stat").string());
  }
  return byName;
}

class Bench : public PlaybackFixture {
 public:
  void TestBody() override {}

  bool Prepare() {
    SetUpNetwork();
    if (!server_.Url("/").empty() && net_.IsUp()) {
      StartRunner();
    }
    return runner_.IsRunning() && !location_.empty();
  }

  // Milliseconds from the Play request to the first non-silent sample in the capture, or -1.
  // When `expectedHz` is given, that sound must be the new item's (its pitch is checked 100 ms
  // later), so left-over audio of an earlier item does not count as the first PCM.
  double PlayToFirstPcm(const std::string& url,
                        const std::string& metadata,
                        double expectedHz = 0) {
    if (!Push(url, metadata)) {
      return -1;
    }
    size_t scanned = CurrentPcmSize();
    Clock::time_point start = Clock::now();
    if (Call(kAVT, "Play", {{"Speed", "1"}}).errorCode != 0) {
      return -1;
    }
    while (Clock::now() - start < std::chrono::seconds(10)) {
      int64_t at = FindSound(&scanned);
      if (at >= 0) {
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (expectedHz > 0) {
          std::this_thread::sleep_for(Millis(150));
          double pitch = PitchAt(at);
          if (std::abs(pitch - expectedHz) > expectedHz * 0.05) {
            std::printf("  (first sound after Play is not the new item: %.0f Hz, expected %.0f)\n",
                        pitch, expectedHz);
          }
        }
        return ms;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return -1;
  }

  void StopAndSettle() {
    Call(kAVT, "Stop");
    WaitForTransportState("STOPPED", Millis(5000));
    std::this_thread::sleep_for(Millis(300));
  }

  // The AVTransport control URL of the renderer called `friendlyName`, found by SSDP.
  std::string FindControlUrl(const std::string& friendlyName) {
    std::optional<test_support::DeviceDescription> found = test_support::FindRenderer(
        test_support::NetnsPair::kControllerAddr,
        [&](const test_support::DeviceDescription& d) { return d.friendlyName == friendlyName; }, 1,
        Millis(1000));
    return found ? found->services[kAVT].control : std::string();
  }

  void Run() {
    if (!Prepare()) {
      std::fprintf(stderr, "playback_bench: set-up failed\n%s\n", runner_.Stderr().c_str());
      return;
    }
    // 1. Fresh items: each has its own hash, so each is downloaded.
    std::vector<double> firstPcm;
    for (int i = 0; i < 7; ++i) {
      std::string path = "/fresh" + std::to_string(i) + ".mp3";
      Tone tone = MakeTone(path, 4.0, 300.0 + 40 * i);
      if (!tone.bytes) {
        return;
      }
      double ms = PlayToFirstPcm(
          server_.Url(path),
          PhoneMetadata("Fresh", tone.md5Hex, 4, static_cast<int64_t>(tone.bytes->size())),
          300.0 + 40 * i);
      if (i > 0) {  // The first round also loads the engine library.
        firstPcm.push_back(ms);
      } else {
        std::printf("play -> first PCM, first play (engine load): %.1f ms\n", ms);
      }
      StopAndSettle();
    }
    std::sort(firstPcm.begin(), firstPcm.end());
    std::printf(
        "play -> first PCM, 128 kbit/s MP3 (%zu runs): min %.1f ms, median %.1f ms, max %.1f ms"
        " (goal < 150 ms)\n",
        firstPcm.size(), firstPcm.front(), firstPcm[firstPcm.size() / 2], firstPcm.back());

    // 2. A completed item of about 10 MB (10 minutes at 128 kbit/s, the longest tone made).
    Tone big = MakeTone("/big.mp3", 600.0, 440.0);
    if (!big.bytes) {
      return;
    }
    std::string bigMeta =
        PhoneMetadata("Big", big.md5Hex, 600, static_cast<int64_t>(big.bytes->size()));
    PlayToFirstPcm(server_.Url("/big.mp3"), bigMeta);
    for (int i = 0; i < 300; ++i) {
      std::error_code ec;
      if (std::filesystem::file_size(TempFile(big.md5Hex), ec) == big.bytes->size()) {
        break;
      }
      std::this_thread::sleep_for(Millis(100));
    }
    StopAndSettle();
    double replayVerify = PlayToFirstPcm(server_.Url("/big.mp3"), bigMeta, 440.0);
    StopAndSettle();
    double replayKnown = PlayToFirstPcm(server_.Url("/big.mp3"), bigMeta, 440.0);
    std::vector<test_support::TestHttpServer::Request> requests = server_.Requests();
    std::printf(
        "replay of a completed %.1f MB item -> first PCM: %.1f ms (MD5 verified first), "
        "%.1f ms (already verified); HTTP requests for it: %zu\n",
        static_cast<double>(big.bytes->size()) / 1e6, replayVerify, replayKnown,
        std::count_if(
            requests.begin(), requests.end(),
            [](const test_support::TestHttpServer::Request& r) { return r.path == "/big.mp3"; }));

    // 3. CPU over the same 30 s window, ours and the peer playing the same MP3 side by side (so
    //    that other load on the machine weighs on both alike), after 2 s of settling.
    test_support::Process peer;
    test_support::ProcessOptions options;
    options.netns = net_.RendererNs();
    options.stdoutMode = test_support::OutputMode::kDiscard;
    options.stderrMode = test_support::OutputMode::kDiscard;
    if (!peer.Start({"gmediarender", "-f", "peer", "-I", test_support::NetnsPair::kRendererDev,
                     "--gstout-audiopipe", "fakesink sync=true"},
                    options)) {
      std::printf("gmediarender: %s\n", peer.Error().c_str());
      return;
    }
    std::string peerControl;
    for (int attempt = 0; attempt < 10 && peerControl.empty(); ++attempt) {
      peerControl = FindControlUrl("peer");
    }
    if (peerControl.empty() ||
        test_support::SoapCall(peerControl, kAVT, "SetAVTransportURI",
                               {{"InstanceID", "0"},
                                {"CurrentURI", server_.Url("/big.mp3")},
                                {"CurrentURIMetaData", bigMeta}})
                .errorCode != 0 ||
        test_support::SoapCall(peerControl, kAVT, "Play", {{"InstanceID", "0"}, {"Speed", "1"}})
                .errorCode != 0) {
      std::printf("gmediarender did not take the push\n");
      return;
    }
    std::this_thread::sleep_for(Millis(2000));
    std::map<std::string, double> threadsBefore = ThreadCpu(runner_.pid());
    double oursBefore = CpuSeconds(runner_.pid());
    double theirsBefore = CpuSeconds(peer.pid());
    std::this_thread::sleep_for(std::chrono::seconds(30));
    double ours = CpuSeconds(runner_.pid()) - oursBefore;
    double theirs = CpuSeconds(peer.pid()) - theirsBefore;
    std::map<std::string, double> threadsAfter = ThreadCpu(runner_.pid());
    std::printf("  ours by thread:");
    for (const auto& [name, seconds] : threadsAfter) {
      double spent = seconds - threadsBefore[name];
      if (spent >= 0.01) {
        std::printf(" %s %.2f s;", name.c_str(), spent);
      }
    }
    std::printf("\n");
    peer.Terminate(Millis(5000));
    StopAndSettle();
    StopRunner();
    std::printf(
        "CPU time for 30 s of MP3 playback: ours %.2f s, gmediarender %.2f s, ratio %.2f"
        " (goal <= 1)\n",
        ours, theirs, theirs > 0 ? ours / theirs : 0.0);
  }

 private:
  size_t CurrentPcmSize() {
    std::error_code ec;
    auto size = std::filesystem::file_size(PcmFile(), ec);
    return ec ? 0 : static_cast<size_t>(size);
  }

  // Scans the capture from `*scanned` (restarting at 0 when the device reopened the file); the
  // byte offset of the first non-silent sample, or -1.
  int64_t FindSound(size_t* scanned) {
    size_t size = CurrentPcmSize();
    if (size < *scanned) {
      *scanned = 0;
    }
    if (size <= *scanned) {
      return -1;
    }
    size_t from = *scanned & ~size_t{3};
    std::vector<int16_t> samples = ReadSamples(from, size - from);
    *scanned = from + samples.size() * 2;
    auto it = std::find_if(samples.begin(), samples.end(), [](int16_t s) { return s != 0; });
    return it == samples.end() ? -1 : static_cast<int64_t>(from + (it - samples.begin()) * 2);
  }

  std::vector<int16_t> ReadSamples(size_t from, size_t bytes) {
    std::ifstream in(PcmFile(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    std::vector<int16_t> samples(bytes / 2);
    in.read(reinterpret_cast<char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * 2));
    samples.resize(static_cast<size_t>(in.gcount()) / 2);
    return samples;
  }

  // The left channel's pitch over 100 ms from byte `from` (zero crossings).
  double PitchAt(int64_t from) {
    std::vector<int16_t> samples = ReadSamples(static_cast<size_t>(from) & ~size_t{3}, 4410 * 4);
    int crossings = 0;
    for (size_t i = 2; i + 1 < samples.size(); i += 2) {
      crossings += (samples[i - 2] < 0) != (samples[i] < 0);
    }
    return crossings / 2.0 / (static_cast<double>(samples.size() / 2) / 44100.0);
  }
};

}  // namespace
}  // namespace playback_test

int main() {
  std::string whyNot;
  if (!test_support::NetnsPair::IsAvailable(&whyNot)) {
    std::fprintf(stderr, "playback_bench: needs network namespaces (run as root): %s\n",
                 whyNot.c_str());
    return 4;
  }
  playback_test::Bench bench;
  bench.Run();
  return 0;
}
