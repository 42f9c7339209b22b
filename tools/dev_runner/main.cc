// zemor_dev_runner: publishes the renderer for trying controllers by hand and for the integration
// tests. By default it runs the whole playback stack (player manager, downloads, engine,
// main-client link and the window's logic), so that a pushed song plays; with --fake-player it runs
// the renderer service alone with a stand-in player. Run it only inside a test network namespace
// (tools/dev_runner/demo_in_netns.sh), never on a real network by accident.
//
// Commands, one per line, on standard input or on the FIFO given with --control:
//   status | play | pause | stop | volume <0-100> | mute on|off | revoke | allow | restart |
//   stop-service | start-service | quit      (and, with the real player: disconnect)
// Each command is answered on standard output with "zemor_dev_runner: ok <command>" (or
// "zemor_dev_runner: failed <command>").

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "base/at_exit.h"
#include "base/exit_callback_list.h"
#include "base/qt_task_runner.h"
#include "tools/dev_runner/dev_runner_player.h"
#include "tools/dev_runner/playback_runner.h"
#include "upnp/sdk/environment.h"
#include "upnp/upnp_render.h"
#include "upnp/upnp_render_control.h"
#include "upnp/upnp_render_service.h"

namespace {

int gSignalPipe[2] = {-1, -1};

void OnQuitSignal(int) {
  char byte = 1;
  [[maybe_unused]] ssize_t n = write(gSignalPipe[1], &byte, 1);
}

void Say(const std::string& line) {
  std::printf("zemor_dev_runner: %s\n", line.c_str());
  std::fflush(stdout);
}

// Splits what arrives on a descriptor into command lines and answers each one.
class CommandReader {
 public:
  explicit CommandReader(std::function<bool(const std::string&)> run) : run_(std::move(run)) {}

  // Reads what is available on `fd` and runs each complete line. False at end of input.
  bool Read(int fd) {
    char buffer[512];
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n <= 0) {
      return n < 0 && (errno == EAGAIN || errno == EINTR);
    }
    std::string& pending = pending_[fd];
    pending.append(buffer, static_cast<size_t>(n));
    if (pending.size() > 4096) {
      pending.clear();  // Not a command stream.
    }
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      if (!line.empty()) {
        Say((run_(line) ? "ok " : "failed ") + line);
      }
    }
    return true;
  }

 private:
  std::function<bool(const std::string&)> run_;
  std::map<int, std::string> pending_;
};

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

int OpenControlFifo(const std::string& path) {
  if (mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "zemor_dev_runner: cannot make FIFO %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return -1;
  }
  // Read-write, so that the FIFO never reports end of input when a writer closes it.
  int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "zemor_dev_runner: cannot open FIFO %s: %s\n", path.c_str(),
                 std::strerror(errno));
  }
  return fd;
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
          "Usage: zemor_dev_runner [--control FIFO] [--fake-player]\n"
          "Publishes the renderer on every multicast-capable interface and plays what a\n"
          "controller pushes (with --fake-player: a stand-in player that plays nothing).\n"
          "Run it inside a test network namespace only (tools/dev_runner/demo_in_netns.sh).\n"
          "Commands on stdin or the FIFO: status, play, pause, stop, volume N, mute on|off,\n"
          "revoke, allow, restart, stop-service, start-service, quit; disconnect (real player).\n");
      return 0;
    } else {
      std::fprintf(stderr, "zemor_dev_runner: unknown argument '%s' (see --help)\n", arg.c_str());
      return 2;
    }
  }

  QCoreApplication app(argc, argv);
  // Outlives everything else: at its end it unloads the engine, then drops the player.
  auto atExit = std::make_unique<base::AtExitManager>();
  std::shared_ptr<base::QtTaskRunner> loop = base::QtTaskRunner::Create();

  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) {
    std::perror("zemor_dev_runner: socketpair");
    return 1;
  }
  struct sigaction action = {};
  action.sa_handler = &OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  std::function<void()> onQuitSignal = [&app] { app.quit(); };
  QSocketNotifier signalNotifier(gSignalPipe[0], QSocketNotifier::Read);
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&onQuitSignal] {
    char byte;
    [[maybe_unused]] ssize_t n = read(gSignalPipe[0], &byte, 1);
    Say("quitting on signal");
    onQuitSignal();
  });

  int exitCode = 0;
  {
    // The player manager and the download manager register here; destroyed newest first.
    auto exitList = std::make_unique<base::ExitCallbackList>();
    std::unique_ptr<Runner> fake;
    std::unique_ptr<dev_runner::PlaybackRunner> real;
    std::function<bool(const std::string&)> run;
    if (fakePlayer) {
      fake = std::make_unique<Runner>(&app, loop);
      run = [&fake](const std::string& line) { return fake->RunCommand(line); };
    } else {
      real = std::make_unique<dev_runner::PlaybackRunner>([&app] { app.quit(); });
      run = [&real](const std::string& line) { return real->RunCommand(line); };
      // As the program does on the desktop's quit request: the quit sequence.
      onQuitSignal = [&real] { real->RunQuitSequence(); };
    }
    CommandReader reader(run);
    std::unique_ptr<QSocketNotifier> stdinNotifier;
    std::unique_ptr<QSocketNotifier> fifoNotifier;
    int fifoFd = -1;
    if (!controlFifo.empty()) {
      fifoFd = OpenControlFifo(controlFifo);
      if (fifoFd < 0) {
        return 1;
      }
      fifoNotifier = std::make_unique<QSocketNotifier>(fifoFd, QSocketNotifier::Read);
      QObject::connect(fifoNotifier.get(), &QSocketNotifier::activated, &app,
                       [&reader, fifoFd] { reader.Read(fifoFd); });
    }
    stdinNotifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(stdinNotifier.get(), &QSocketNotifier::activated, &app,
                     [&reader, &stdinNotifier] {
                       if (!reader.Read(STDIN_FILENO)) {
                         stdinNotifier->setEnabled(false);  // End of input: keep running.
                       }
                     });

    bool started = fake ? fake->StartService() : real->Start();
    if (!started) {
      Say("the UPnP stack did not start");
      exitCode = 1;
    } else {
      Say("started");
      exitCode = app.exec();
    }
    if (fake) {
      fake->StopService();
    } else {
      real->Shutdown();
    }
    stdinNotifier.reset();
    fifoNotifier.reset();
    if (fifoFd >= 0) {
      close(fifoFd);
      unlink(controlFifo.c_str());
    }
    onQuitSignal = [&app] { app.quit(); };
    fake.reset();
    // The player manager (with the main-client link and the renderer) and the downloads.
    exitList.reset();
    real.reset();
  }
  loop->Shutdown();
  atExit.reset();
  Say("stopped");
  return exitCode;
}
