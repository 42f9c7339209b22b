// The playback soak, run on demand (never from ctest), as root:
//   build/<dir>/bin/zemor_soak_bench [pushes]     (default 1000)
// In fresh network namespaces it starts the playback runner and pushes generated items (short
// tones in MP3, FLAC, WAV, Ogg Vorbis and AAC/M4A, each of its own pitch and length) from the
// controller namespace with SetAVTransportURI, Play, Seek, Pause, Play and Stop; every fifth item
// plays to its end, every tenth stop is followed by the automatic disconnect (the renderer
// restarts and is found again), and the GENA subscriptions to AVTransport and RenderingControl
// are renewed every fifth push. Every 100 pushes it prints the runner's resident memory, open
// descriptors and threads, and at the end their growth since push 100 against the goals (RSS
// under 2 MB more, descriptors and threads +0). Everything it starts runs inside the namespaces
// and is ended by its PID.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/playback/playback_soak.h"

namespace playback_test {
namespace {

class SoakBench : public PlaybackSoak {
 public:
  void TestBody() override {}

  int Run(const SoakOptions& options) {
    StartSoak(options);
    if (!runner_.IsRunning() || location_.empty()) {
      std::fprintf(stderr, "soak_bench: set-up failed\n%s\n", runner_.Stderr().c_str());
      return 1;
    }
    const test_support::ProcessUsage start = test_support::ReadProcessUsage(runner_.pid());
    std::printf("before the first push: RSS %.1f MB, %d descriptors, %d threads\n",
                start.rssKb / 1024.0, start.fds, start.threads);
    std::fflush(stdout);
    SoakResult result = RunSoak(options, [](const SoakSample& s) {
      std::printf("after %4d pushes: RSS %.1f MB, %d descriptors, %d threads, %zu events\n",
                  s.pushes, s.usage.rssKb / 1024.0, s.usage.fds, s.usage.threads, s.events);
      std::fflush(stdout);
    });
    std::printf(
        "%d pushes: %d played, %d step failures, %d automatic disconnects, %d renewals"
        " answered\n",
        result.pushed, result.played, result.stepFailures, result.disconnects, result.renewed);
    for (const std::string& f : result.failures) {
      std::printf("  %s\n", f.c_str());
    }
    const SoakSample* warmUp = result.WarmUp(options);
    const SoakSample* last = result.Last();
    if (warmUp && last && last != warmUp) {
      std::printf(
          "growth from push %d to push %d: RSS %+.2f MB (goal < 2 MB), descriptors %+d"
          " (goal +0), threads %+d (goal +0)\n",
          warmUp->pushes, last->pushes, (last->usage.rssKb - warmUp->usage.rssKb) / 1024.0,
          last->usage.fds - warmUp->usage.fds, last->usage.threads - warmUp->usage.threads);
    }
    StopRunner();
    if (!result.failures.empty()) {
      // The runner's last words, for the failures above.
      for (const std::string& out : {runner_.Stdout(), runner_.Stderr()}) {
        std::fprintf(stderr, "%s\n",
                     out.substr(out.size() - std::min<size_t>(out.size(), 8000)).c_str());
      }
    }
    return result.played == result.pushed ? 0 : 1;
  }
};

}  // namespace
}  // namespace playback_test

int main(int argc, char** argv) {
  std::string whyNot;
  if (!test_support::NetnsPair::IsAvailable(&whyNot)) {
    std::fprintf(stderr, "soak_bench: needs network namespaces (run as root): %s\n",
                 whyNot.c_str());
    return 4;
  }
  playback_test::SoakOptions options;
  if (argc > 1) {
    options.pushes = std::atoi(argv[1]);
    if (options.pushes <= 0) {
      std::fprintf(stderr, "usage: zemor_soak_bench [pushes]\n");
      return 2;
    }
  }
  playback_test::SoakBench bench;
  return bench.Run(options);
}
