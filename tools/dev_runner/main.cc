// zemor_dev_runner: publishes the renderer for trying controllers by hand and for the integration
// tests. By default it runs the program's start-up and shutdown (app::DLNAPlayerApp) with a
// windowless front end: the whole playback stack (player manager, downloads, engine, main-client
// link and the window's logic), so that a pushed song plays, and the program's instance control (a
// second start hands over to the first and exits 0). With --fake-player it runs the renderer
// service alone with a stand-in player. Run it only inside a test network namespace
// (tools/dev_runner/demo_in_netns.sh), never on a real network by accident.
//
// Commands, one per line, on standard input or on the FIFO given with --control:
//   status | play | pause | stop | volume <0-100> | mute on|off | revoke | allow | restart |
//   stop-service | start-service | quit      (and, with the real player: disconnect)
// Each command is answered on standard output with "zemor_dev_runner: ok <command>" (or
// "zemor_dev_runner: failed <command>").

#include <signal.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include <QCoreApplication>

#include "app/command_line.h"
#include "app/dlna_player_app.h"
#include "app/quit_signal_notifier.h"
#include "app/windowless_front_end.h"
#include "base/at_exit.h"
#include "base/qt_task_runner.h"
#include "tools/dev_runner/command_input.h"
#include "tools/dev_runner/dev_runner_player.h"
#include "tools/dev_runner/playback_runner.h"
#include "upnp/sdk/environment.h"
#include "upnp/upnp_render.h"
#include "upnp/upnp_render_control.h"
#include "upnp/upnp_render_service.h"

namespace {

using dev_runner::Say;

// The renderer service alone with a stand-in player (--fake-player).
class Runner {
 public:
  Runner(QCoreApplication* app, base::TaskRunnerRef loop)
      : app_(app), player_(std::move(loop), [this] { return service_.GetControl(); }) {
    service_.SetPlayer(&player_);
  }

  bool StartService() {
    if (!service_.Start()) {
      return false;
    }
    SayRenderer();
    return true;
  }

  void StopService() { service_.Stop(); }

  bool RunCommand(const std::string& line) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    upnp::UPnPRenderControl* control = service_.GetControl();
    if (command == "status") {
      Say("player " + player_.Describe());
      SayRenderer();
    } else if (command == "play") {
      player_.Play();
    } else if (command == "pause") {
      player_.Pause();
    } else if (command == "stop") {
      player_.Stop();
    } else if (command == "volume") {
      int volume = -1;
      if (!(words >> volume) || volume < 0 || volume > 100) {
        return false;
      }
      player_.ChangeVolume(volume);
    } else if (command == "mute") {
      std::string value;
      words >> value;
      if (value != "on" && value != "off") {
        return false;
      }
      player_.ChangeMute(value == "on");
    } else if (command == "revoke" || command == "allow") {
      if (!control) {
        return false;
      }
      command == "revoke" ? control->Revoke() : control->Allow();
    } else if (command == "restart") {
      if (!service_.Restart()) {
        return false;
      }
      SayRenderer();
    } else if (command == "stop-service") {
      service_.Stop();
    } else if (command == "start-service") {
      return StartService();
    } else if (command == "quit") {
      app_->quit();
    } else {
      return false;
    }
    return true;
  }

 private:
  void SayRenderer() {
    const upnp::UPnPRender* render = service_.GetRender();
    if (!render) {
      Say("renderer none");
      return;
    }
    upnp::UPnPRenderControl* control = service_.GetControl();
    Say("renderer " + render->GetUDN() + " \"" + render->GetFriendlyName() + "\"" +
        (control && control->IsIdle() ? " idle" : " busy"));
    for (const std::string& location : render->GetLocations()) {
      Say("location " + location);
    }
  }

  QCoreApplication* const app_;
  // The player outlives the service, whose requests reach it until the service has stopped.
  dev_runner::DevRunnerPlayer player_;
  upnp::UPnPRenderService service_;
};

// --fake-player: no player manager, no window, no instance control; just the loop, the service
// and the commands.
int RunFakePlayer(int argc, char** argv, const std::string& controlFifo) {
  QCoreApplication app(argc, argv);
  // Outlives everything else.
  auto atExit = std::make_unique<base::AtExitManager>();
  std::shared_ptr<base::QtTaskRunner> loop = base::QtTaskRunner::Create();
  int exitCode = 0;
  {
    app::QuitSignalNotifier quitSignals([&app] { app.quit(); });
    Runner runner(&app, loop);
    dev_runner::CommandInput input(
        controlFifo, [&runner](const std::string& line) { return runner.RunCommand(line); });
    if (!input.ok()) {
      exitCode = 1;
    } else if (!runner.StartService()) {
      Say("the UPnP stack did not start");
      exitCode = 1;
    } else {
      Say("started");
      exitCode = app.exec();
    }
    runner.StopService();
  }
  loop->Shutdown();
  atExit.reset();
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  upnp::sdk::InitializeEnvironment();
  std::string controlFifo;
  bool fakePlayer = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--control" && i + 1 < argc) {
      controlFifo = argv[++i];
    } else if (arg == "--fake-player") {
      fakePlayer = true;
    } else if (arg == "-h" || arg == "--help") {
      std::printf(
          "Usage: zemor_dev_runner [--control FIFO] [--fake-player] [--disconnect-delay-ms=N]\n"
          "                        [--locks=PREFIX]\n"
          "Publishes the renderer on every multicast-capable interface and plays what a\n"
          "controller pushes (with --fake-player: a stand-in player that plays nothing).\n"
          "Run it inside a test network namespace only (tools/dev_runner/demo_in_netns.sh).\n"
          "Commands on stdin or the FIFO: status, play, pause, stop, volume N, mute on|off,\n"
          "revoke, allow, restart, stop-service, start-service, quit; disconnect (real player).\n"
          "--disconnect-delay-ms: from a stop to the automatic disconnect (default 10000).\n"
          "--locks: instance locks named PREFIX.* instead of the program's own.\n");
      return 0;
    } else if (!arg.starts_with("--disconnect-delay-ms=") && !arg.starts_with("--locks=")) {
      std::fprintf(stderr, "zemor_dev_runner: unknown argument '%s' (see --help)\n", arg.c_str());
      return 2;
    }
  }
  app::WindowlessOptions options;
  std::string error;
  if (!app::WindowlessOptions::Parse(app::CommandLine(argc, argv), &options, &error)) {
    std::fprintf(stderr, "zemor_dev_runner: %s\n", error.c_str());
    return 2;
  }
  // Answers to a controller that has gone must not end the runner.
  signal(SIGPIPE, SIG_IGN);

  int exitCode;
  if (fakePlayer) {
    exitCode = RunFakePlayer(argc, argv, controlFifo);
  } else {
    dev_runner::PlaybackRunner frontEnd(controlFifo, options.disconnectDelay);
    exitCode = app::DLNAPlayerApp(&frontEnd, options.instanceNames).Main(argc, argv);
  }
  Say("stopped");
  return exitCode;
}
