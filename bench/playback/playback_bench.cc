// Playback figures, run on demand (never from ctest), as root:
//   build/<dir>/bin/zemor_playback_bench
// In fresh network namespaces it starts the playback runner (SDL's disk driver captures the PCM),
// serves media from the controller namespace and measures:
//   1. Play request -> first decoded PCM at the audio sink, 128 kbit/s MP3 (goal: under 150 ms);
//   2. replay of a completed item of about 10 MB -> first PCM (its download hashed it, so no
//      replay reads it before playing);
//   3. CPU time of 30 s of MP3 playback, ours against gmediarender (a peer renderer) playing the
//      same file through a real-time GStreamer sink (goal: ours no more);
//   4. replay of a 60 MB item whose file an earlier run left: Play's answer time (goal: tens of
//      ms) and the time to the first PCM;
//   5. against the peer: seek settle (Seek request -> GetPositionInfo at the target) in a FLAC,
//      Stop's answer time, the time from a far seek in an MP3 on a slow link to the Range request,
//      and the resident memory idle and while playing a 128 kbit/s MP3 (ratios ours / peer).
// Everything it starts runs inside the namespaces and is ended by its PID.

#include <unistd.h>

#include <algorithm>
#include <cctype>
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

#include "base/md5.h"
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

// VmRSS of a process, in MB (-1 when unknown).
double RssMb(pid_t pid) {
  const int64_t kb = test_support::ReadProcessUsage(pid).rssKb;
  return kb < 0 ? -1 : static_cast<double>(kb) / 1024.0;
}

// Where a process's resident memory lies: the largest mappings of /proc/<pid>/smaps added up by
// name ("[anon]" for nameless ones, which hold malloc arenas and thread stacks), in MB.
std::string RssBreakdown(pid_t pid, size_t top = 8) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, double> byName;
  std::string line;
  std::string name;
  while (std::getline(in, line)) {
    if (line.rfind("Rss:", 0) == 0) {
      byName[name] += std::stod(line.substr(4)) / 1024.0;
    } else if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
               line.find(':') > line.find('-')) {
      // "start-end perms offset dev inode [path]"
      std::istringstream fields(line);
      std::string skip;
      for (int i = 0; i < 5; ++i) {
        fields >> skip;
      }
      std::getline(fields >> std::ws, name);
      name = name.empty() ? "[anon]" : std::filesystem::path(name).filename().string();
    }
  }
  std::vector<std::pair<double, std::string>> sorted;
  double anon = 0;
  double files = 0;
  for (const auto& [n, mb] : byName) {
    sorted.emplace_back(mb, n);
    (n.front() == '[' ? anon : files) += mb;
  }
  std::sort(sorted.rbegin(), sorted.rend());
  char totals[160];
  std::snprintf(totals, sizeof(totals),
                " %zu mappings: files %.1f, anonymous/heap/stack %.1f; top:", byName.size(), files,
                anon);
  std::string text = totals;
  for (size_t i = 0; i < std::min(top, sorted.size()); ++i) {
    char item[128];
    std::snprintf(item, sizeof(item), " %s %.1f;", sorted[i].second.c_str(), sorted[i].first);
    text += item;
  }
  return text;
}

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// "H:MM:SS" of GetPositionInfo's RelTime in seconds (-1 when unreadable).
int ParseRelTime(const std::string& text) {
  int h = 0;
  int m = 0;
  int sec = 0;
  return std::sscanf(text.c_str(), "%d:%d:%d", &h, &m, &sec) == 3 ? h * 3600 + m * 60 + sec : -1;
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

  // One renderer's figures for section 5, through its AVTransport control URL.
  struct PeerFigures {
    double seekSettleMs = -1;
    double stopAnswerMs = -1;
    double farSeekRangeMs = -1;
    double rssPlayingMb = -1;
  };

  test_support::SoapResult Avt(const std::string& control,
                               const std::string& action,
                               test_support::Pairs args = {}) {
    args.insert(args.begin(), {"InstanceID", "0"});
    return test_support::SoapCall(control, kAVT, action, args);
  }

  int RelTimeOf(const std::string& control) {
    test_support::SoapResult result = Avt(control, "GetPositionInfo");
    return result.errorCode == 0 ? ParseRelTime(result.Out("RelTime")) : -1;
  }

  bool WaitRelTime(const std::string& control, int atLeast, Millis timeout) {
    const Clock::time_point end = Clock::now() + timeout;
    while (Clock::now() < end) {
      if (RelTimeOf(control) >= atLeast) {
        return true;
      }
      std::this_thread::sleep_for(Millis(20));
    }
    return false;
  }

  bool PushPlay(const std::string& control, const std::string& url, const std::string& meta) {
    return Avt(control, "SetAVTransportURI", {{"CurrentURI", url}, {"CurrentURIMetaData", meta}})
                   .errorCode == 0 &&
           Avt(control, "Play", {{"Speed", "1"}}).errorCode == 0;
  }

  PeerFigures MeasureRenderer(const std::string& control,
                              pid_t pid,
                              const std::string& tag,
                              const Tone& flac,
                              const Tone& slowMp3,
                              const Tone& mp3) {
    PeerFigures f;
    // Seek settle in a FLAC that is already complete (served fast).
    if (PushPlay(
            control, server_.Url("/settle-" + tag + ".flac"),
            PhoneMetadata("Flac", flac.md5Hex, 30, static_cast<int64_t>(flac.bytes->size()))) &&
        WaitRelTime(control, 1, Millis(10000))) {
      std::this_thread::sleep_for(Millis(500));
      const Clock::time_point start = Clock::now();
      if (Avt(control, "Seek", {{"Unit", "REL_TIME"}, {"Target", "00:00:20"}}).errorCode == 0 &&
          WaitRelTime(control, 20, Millis(10000))) {
        f.seekSettleMs = MsSince(start);
      }
      std::this_thread::sleep_for(Millis(300));
      const Clock::time_point stopAt = Clock::now();
      if (Avt(control, "Stop").errorCode == 0) {
        f.stopAnswerMs = MsSince(stopAt);
      }
      std::this_thread::sleep_for(Millis(500));
    }
    // A 128 kbit/s MP3 playing: resident memory after 5 s.
    if (PushPlay(control, server_.Url("/mem-" + tag + ".mp3"),
                 PhoneMetadata("Mem", mp3.md5Hex, 60, static_cast<int64_t>(mp3.bytes->size()))) &&
        WaitRelTime(control, 1, Millis(10000))) {
      std::this_thread::sleep_for(Millis(5000));
      f.rssPlayingMb = RssMb(pid);
      std::printf("  %s playing, RSS by mapping (MB):%s\n", tag.c_str(), RssBreakdown(pid).c_str());
      Avt(control, "Stop");
      std::this_thread::sleep_for(Millis(500));
    }
    // A far seek in an MP3 still downloading on a slow link: time to the Range request.
    const std::string slowPath = "/slow-" + tag + ".mp3";
    if (PushPlay(control, server_.Url(slowPath),
                 PhoneMetadata("Slow", slowMp3.md5Hex, 120,
                               static_cast<int64_t>(slowMp3.bytes->size()))) &&
        WaitRelTime(control, 1, Millis(15000))) {
      auto ranged = [&] {
        size_t n = 0;
        for (const test_support::TestHttpServer::Request& r : server_.Requests()) {
          n += r.path == slowPath && !r.range.empty() && r.range != "bytes=0-";
        }
        return n;
      };
      const size_t before = ranged();
      const Clock::time_point start = Clock::now();
      if (Avt(control, "Seek", {{"Unit", "REL_TIME"}, {"Target", "00:01:40"}}).errorCode == 0) {
        while (MsSince(start) < 10000 && ranged() == before) {
          std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        if (ranged() > before) {
          f.farSeekRangeMs = MsSince(start);
          std::printf("  %s: far seek at %d s of play, Range %s\n", tag.c_str(), RelTimeOf(control),
                      server_.Requests().back().range.c_str());
        }
      }
      Avt(control, "Stop");
      std::this_thread::sleep_for(Millis(500));
    }
    return f;
  }

  void Run() {
    if (!Prepare()) {
      std::fprintf(stderr, "playback_bench: set-up failed\n%s\n", runner_.Stderr().c_str());
      return;
    }
    // Resident memory before anything has played.
    std::this_thread::sleep_for(Millis(1000));
    const double rssIdle = RssMb(runner_.pid());
    std::printf("  ours idle, RSS by mapping (MB):%s\n", RssBreakdown(runner_.pid()).c_str());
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
        "replay of a completed %.1f MB item -> first PCM: %.1f ms (first replay), "
        "%.1f ms (second); HTTP requests for it: %zu\n",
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
    const double peerRssIdle = RssMb(peer.pid());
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
    std::printf(
        "CPU time for 30 s of MP3 playback: ours %.2f s, gmediarender %.2f s, ratio %.2f"
        " (goal <= 1)\n",
        ours, theirs, theirs > 0 ? ours / theirs : 0.0);
    Avt(peerControl, "Stop");
    StopAndSettle();

    // 4. A 60 MB item whose complete file an earlier run left (six copies of the 10 MB tone):
    //    the file is hashed off the action thread, so Play answers at once.
    {
      std::string bytes;
      for (int i = 0; i < 6; ++i) {
        bytes += *big.bytes;
      }
      const std::string md5Hex = base::MD5DigestToBase16(base::MD5Sum(bytes));
      std::ofstream(TempFile(md5Hex), std::ios::binary) << bytes;
      test_support::TestRoute route;
      route.body = std::make_shared<const std::string>(bytes);
      server_.SetRoute("/sixty.mp3", route);
      const std::string meta =
          PhoneMetadata("Sixty", md5Hex, 3600, static_cast<int64_t>(bytes.size()));
      if (Push(server_.Url("/sixty.mp3"), meta)) {
        size_t scanned = CurrentPcmSize();
        const Clock::time_point start = Clock::now();
        const bool answered = Call(kAVT, "Play", {{"Speed", "1"}}).errorCode == 0;
        const double answerMs = MsSince(start);
        double sixtyFirstPcm = -1;
        while (answered && MsSince(start) < 10000) {
          if (FindSound(&scanned) >= 0) {
            sixtyFirstPcm = MsSince(start);
            break;
          }
          std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        std::vector<test_support::TestHttpServer::Request> all = server_.Requests();
        std::printf(
            "replay of a %.1f MB item left by an earlier run: Play answered in %.1f ms (goal: tens"
            " of ms), first PCM after %.1f ms; HTTP requests for it: %zu\n",
            static_cast<double>(bytes.size()) / 1e6, answerMs, sixtyFirstPcm,
            std::count_if(all.begin(), all.end(),
                          [](const test_support::TestHttpServer::Request& r) {
                            return r.path == "/sixty.mp3";
                          }));
      }
      StopAndSettle();
    }

    // 5. Ours against the peer, one after the other on the same media.
    Tone flac = MakeTone("/settle-ours.flac", 30.0, 523.0, {}, "flac");
    Tone mp3 = MakeTone("/mem-ours.mp3", 60.0, 392.0);
    // About 24 kB/s: a piece every 100 ms.
    test_support::TestRoute slowRoute;
    slowRoute.chunkSize = 2458;
    slowRoute.pauseMs = 100;
    Tone slow = MakeTone("/slow-ours.mp3", 120.0, 349.0, slowRoute);
    if (!flac.bytes || !mp3.bytes || !slow.bytes) {
      return;
    }
    server_.SetRoute("/settle-peer.flac", test_support::TestRoute{.body = flac.bytes});
    server_.SetRoute("/mem-peer.mp3", test_support::TestRoute{.body = mp3.bytes});
    test_support::TestRoute slowPeer = slowRoute;
    slowPeer.body = slow.bytes;
    server_.SetRoute("/slow-peer.mp3", slowPeer);
    const double oursIdle = rssIdle;
    const double peerIdle = peerRssIdle;
    PeerFigures oursF =
        MeasureRenderer(services_[kAVT].control, runner_.pid(), "ours", flac, slow, mp3);
    PeerFigures peerF = MeasureRenderer(peerControl, peer.pid(), "peer", flac, slow, mp3);
    auto ratio = [](double a, double b) { return a >= 0 && b > 0 ? a / b : -1.0; };
    std::printf("seek settle in a %.0f kB FLAC: ours %.1f ms, peer %.1f ms, ratio %.2f\n",
                static_cast<double>(flac.bytes->size()) / 1e3, oursF.seekSettleMs,
                peerF.seekSettleMs, ratio(oursF.seekSettleMs, peerF.seekSettleMs));
    std::printf("Stop answered: ours %.1f ms, peer %.1f ms, ratio %.2f\n", oursF.stopAnswerMs,
                peerF.stopAnswerMs, ratio(oursF.stopAnswerMs, peerF.stopAnswerMs));
    std::printf(
        "far seek in an MP3 on a 24 kB/s link -> Range request: ours %.1f ms, peer %.1f ms"
        " (goal: within 100 ms)\n",
        oursF.farSeekRangeMs, peerF.farSeekRangeMs);
    std::printf("RSS idle: ours %.1f MB, peer %.1f MB, ratio %.2f\n", oursIdle, peerIdle,
                ratio(oursIdle, peerIdle));
    std::printf("RSS playing a 128 kbit/s MP3: ours %.1f MB, peer %.1f MB, ratio %.2f\n",
                oursF.rssPlayingMb, peerF.rssPlayingMb,
                ratio(oursF.rssPlayingMb, peerF.rssPlayingMb));
    peer.Terminate(Millis(5000));
    StopRunner();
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
