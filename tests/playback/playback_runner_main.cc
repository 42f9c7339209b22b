// The whole playback stack without a window, for the end-to-end tests and benchmarks: the player
// manager with its download manager, engine and main-client link, driven by the window's logic.
// What the window would show is printed on standard output, one "view: ..." line each; traces go
// to standard error. SIGTERM, SIGINT and SIGHUP run the quit sequence; the process exits 0 after
// the shutdown order of the program.
//
// Run it only inside a test network namespace: it serves and multicasts on every interface.

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <memory>
#include <string>

#include "base/at_exit.h"
#include "base/exit_callback_list.h"
#include "base/qt_task_runner.h"
#include "ui/main_form_logic.h"
#include "ui/playback_session.h"

namespace {

class PrintingView : public ui::MainFormView {
 public:
  void EnsureTrayIcon() override {}
  void ShowSong(const std::string& title) override { Print("song(" + title + ")"); }
  void SetTotalTime(int64_t seconds) override { Print("total(" + std::to_string(seconds) + ")"); }
  void SetSenderLine(const std::string& text) override { Print("sender(" + text + ")"); }
  void ShowPlaying() override { Print("playing"); }
  void SetPlayChecked(bool checked) override { Print(checked ? "checked" : "unchecked"); }
  void ResetDisplay() override { Print("reset"); }
  void SetDisconnectButtonVisible(bool visible) override {
    Print(visible ? "disconnect shown" : "disconnect hidden");
  }
  void HideWindow() override { Print("hidden"); }
  void Quit() override {
    Print("quit");
    QCoreApplication::quit();
  }

 private:
  static void Print(const std::string& text) {
    std::printf("view: %s\n", text.c_str());
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Blocked before any thread exists, so that only the signalfd sees them.
  sigset_t quitSignals;
  sigemptyset(&quitSignals);
  sigaddset(&quitSignals, SIGTERM);
  sigaddset(&quitSignals, SIGINT);
  sigaddset(&quitSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
  int signalFd = signalfd(-1, &quitSignals, SFD_CLOEXEC | SFD_NONBLOCK);

  QCoreApplication app(argc, argv);
  auto atExit = std::make_unique<base::AtExitManager>();
  std::shared_ptr<base::QtTaskRunner> loop = base::QtTaskRunner::Create();
  PrintingView view;
  {
    auto exitList = std::make_unique<base::ExitCallbackList>();
    auto session = std::make_unique<ui::PlaybackSession>(&view);
    session->Start();

    QSocketNotifier notifier(signalFd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
      signalfd_siginfo info;
      while (read(signalFd, &info, sizeof(info)) == sizeof(info)) {
      }
      session->logic()->RunQuitSequence();
    });
    std::printf("runner: started\n");
    std::fflush(stdout);

    app.exec();

    session->Shutdown();
    // Newest first: the player manager (with the link holder and renderer), the downloads.
    exitList.reset();
    session.reset();
  }
  loop->Shutdown();
  // The engine library, then the player.
  atExit.reset();
  close(signalFd);
  std::printf("runner: exit 0\n");
  std::fflush(stdout);
  return 0;
}
