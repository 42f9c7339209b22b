// The program's start-up and shutdown without a window, for the end-to-end tests and benchmarks:
// the player manager with its download manager, engine and main-client link, driven by the
// window's logic. What the window would show is printed on standard output, one "view: ..." line
// each; "runner: started" once the main loop runs, "runner: exit <code>" at the end; traces go to
// standard error. SIGTERM, SIGINT and SIGHUP run the quit sequence.
//
//   zemor_playback_runner [--disconnect-delay-ms=N] [--locks=PREFIX]
//
// Run it only inside a test network namespace: it serves and multicasts on every interface.

#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "app/dlna_player_app.h"
#include "app/windowless_front_end.h"

namespace {

class TestRunnerFrontEnd : public app::WindowlessFrontEnd {
 public:
  using WindowlessFrontEnd::WindowlessFrontEnd;

  int RunLoop() override {
    std::printf("runner: started\n");
    std::fflush(stdout);
    return WindowlessFrontEnd::RunLoop();
  }
};

}  // namespace

int main(int argc, char** argv) {
  app::WindowlessOptions options;
  std::string error;
  if (!app::WindowlessOptions::Parse(app::CommandLine(argc, argv), &options, &error)) {
    std::fprintf(stderr, "zemor_playback_runner: %s\n", error.c_str());
    return 2;
  }
  TestRunnerFrontEnd frontEnd("view: ", options.disconnectDelay);
  int exitCode = app::DLNAPlayerApp(&frontEnd, options.instanceNames).Main(argc, argv);
  std::printf("runner: exit %d\n", exitCode);
  std::fflush(stdout);
  return exitCode;
}
