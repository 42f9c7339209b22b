// Start-up and idle-memory figures of the desktop program, run on demand (never from ctest), as
// root, best from a release build:
//   build/release/bin/zemor_startup_bench [--runs N]
// In fresh network namespaces it starts bin/zemor_dlna (offscreen, hidden as from the autostart
// entry, as a throw-away user) N times and measures:
//   1. spawn -> main window created (its trace line);
//   2. spawn -> first answer to an M-SEARCH (MX 1) sent from the controller namespace every 20 ms;
//      the renderer's SSDP delays each answer by a random 0-1 s, as the protocol asks;
//   3. resident memory (VmRSS) after 3 s idle with the window hidden (goal: at most 40 MB), and
//      its anonymous part (RssAnon: heap and stacks; the rest is pages of shared libraries and
//      fonts, which other processes share).
// The same figures for the windowless test runner (the same start-up without Qt Widgets, skin and
// window) are the reference measured in the same run. Everything runs inside the namespaces and
// is ended by its PID.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/upnp_control_point.h"
#include "tests/support/netns.h"
#include "tests/support/process.h"
#include "tests/support/scoped_user.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

struct Run {
  double windowMs = -1;
  double answerMs = -1;
  double rssMb = -1;
  double anonMb = -1;  // The part of rssMb that is the process's own (heap, stacks).
  bool cleanExit = false;
};

// A field of /proc/<pid>/status ("VmRSS", "RssAnon") in MB (-1 when unreadable).
double StatusMb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) {
      return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
  }
  return -1;
}

double Median(std::vector<double> values) {
  if (values.empty()) {
    return -1;
  }
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

Run MeasureOnce(const test_support::NetnsPair& net,
                const test_support::ScopedUser& user,
                const std::vector<std::string>& argv,
                const std::string& windowLine) {
  Run run;
  test_support::ProcessOptions options;
  options.netns = net.RendererNs();
  options.env = user.Env();
  options.env.insert(options.env.end(), {"QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy"});
  test_support::Process p;
  Clock::time_point start = Clock::now();
  if (!p.Start(user.Command(argv), options)) {
    std::fprintf(stderr, "cannot start %s: %s\n", argv[0].c_str(), p.Error().c_str());
    return run;
  }
  std::thread window([&] {
    if (p.WaitForOutput(windowLine, Millis(20000))) {
      run.windowMs = Ms(Clock::now() - start);
    }
  });
  if (test_support::SsdpFirstReply(test_support::NetnsPair::kControllerAddr,
                                    "urn:schemas-upnp-org:device:MediaRenderer:1", 1, Millis(20),
                                    Millis(20000))) {
    run.answerMs = Ms(Clock::now() - start);
  }
  window.join();
  // Idle: the renderer announced, nothing pushed, the window hidden.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  run.rssMb = StatusMb(p.pid(), "VmRSS");
  run.anonMb = StatusMb(p.pid(), "RssAnon");
  p.Signal(SIGTERM);
  std::optional<test_support::ExitStatus> status = p.Wait(Millis(15000));
  run.cleanExit = status && status->Success();
  if (!run.cleanExit) {
    std::fprintf(stderr, "%s did not end cleanly:\n%s\n", argv[0].c_str(), p.Stderr().c_str());
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    }
  }
  std::string why;
  if (!test_support::NetnsPair::IsAvailable(&why) || !test_support::ScopedUser::IsAvailable(&why)) {
    std::fprintf(stderr, "zemor_startup_bench: %s\n", why.c_str());
    return 77;
  }
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  test_support::NetnsPair net;
  if (!net.Up()) {
    std::fprintf(stderr, "zemor_startup_bench: %s\n", net.Error().c_str());
    return 1;
  }
  test_support::ScopedNetns inController(net.ControllerNs());
  if (!inController.ok()) {
    std::fprintf(stderr, "zemor_startup_bench: %s\n", inController.error().c_str());
    return 1;
  }
  struct Program {
    const char* label;
    std::vector<std::string> argv;
    const char* windowLine;
  };
  const Program programs[] = {
      {"zemor_dlna (desktop, hidden)",
       {(bin / "zemor_dlna").string()},
       "DesktopFrontEnd::CreateMainWindow(){"},
      {"zemor_playback_runner (reference)",
       {(bin / "zemor_playback_runner").string(), "--locks=startup-bench"},
       "runner: started"},
  };
  std::printf("%-36s %6s %12s %12s %10s %10s\n", "program (median of runs)", "runs", "window ms",
              "answer ms", "idle MB", "anon MB");
  double desktop[4] = {};
  double reference[4] = {};
  bool ok = true;
  for (const Program& program : programs) {
    std::vector<double> window, answer, rss, anon;
    for (int i = 0; i < runs; ++i) {
      test_support::ScopedUser user;  // Fresh settings and locks for every start.
      Run run = MeasureOnce(net, user, program.argv, program.windowLine);
      ok = ok && run.cleanExit && run.answerMs >= 0;
      window.push_back(run.windowMs);
      answer.push_back(run.answerMs);
      rss.push_back(run.rssMb);
      anon.push_back(run.anonMb);
      std::printf("  run %d: window %.0f ms, answer %.0f ms, %.1f MB (%.1f MB anonymous)\n", i + 1,
                  run.windowMs, run.answerMs, run.rssMb, run.anonMb);
    }
    double* into = &program == &programs[0] ? desktop : reference;
    into[0] = Median(window);
    into[1] = Median(answer);
    into[2] = Median(rss);
    into[3] = Median(anon);
    std::printf("%-36s %6d %12.0f %12.0f %10.1f %10.1f\n", program.label, runs, into[0], into[1],
                into[2], into[3]);
  }
  std::printf(
      "desktop / reference: answer %.2fx, idle memory %.2fx; idle memory goal <= 40 MB: %s\n",
      desktop[1] / reference[1], desktop[2] / reference[2], desktop[2] <= 40.0 ? "met" : "NOT met");
  return ok ? 0 : 1;
}
