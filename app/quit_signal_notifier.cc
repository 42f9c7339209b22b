#include "app/quit_signal_notifier.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <QObject>
#include <QSocketNotifier>

#include "base/trace.h"

namespace app {

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Made once and never closed: a handler may run at any moment until the process ends.
int gPipe[2] = {-1, -1};

void OnQuitSignal(int) {
  int savedErrno = errno;
  char byte = 1;
  // A full pipe already holds a pending request: dropping this byte loses nothing.
  [[maybe_unused]] ssize_t n = write(gPipe[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

bool QuitSignalNotifier::InstallHandlers() {
  static const bool installed = [] {
    if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      base::TraceF("bool QuitSignalNotifier::InstallHandlers(){ pipe errno(%d) }", errno);
      return false;
    }
    struct sigaction action = {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kQuitSignals) {
      sigaction(signal, &action, nullptr);
    }
    return true;
  }();
  return installed;
}

QuitSignalNotifier::QuitSignalNotifier(std::function<void()> onQuit) : onQuit_(std::move(onQuit)) {
  if (!InstallHandlers()) {
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                   [this] { OnReadable(); });
}

QuitSignalNotifier::~QuitSignalNotifier() = default;

void QuitSignalNotifier::OnReadable() {
  char buffer[64];
  bool any = false;
  while (read(gPipe[0], buffer, sizeof(buffer)) > 0) {
    any = true;
  }
  if (any && onQuit_) {
    onQuit_();
  }
}

}  // namespace app
