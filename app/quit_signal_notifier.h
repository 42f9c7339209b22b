#ifndef APP_QUIT_SIGNAL_NOTIFIER_H_
#define APP_QUIT_SIGNAL_NOTIFIER_H_

#include <functional>
#include <memory>

class QSocketNotifier;

namespace app {

// Brings the desktop's requests to quit (SIGTERM at logout or shutdown, SIGINT, SIGHUP) into the
// Qt main loop. The signal handler only writes a byte into a non-blocking pipe (nothing else is
// safe there); a QSocketNotifier on the pipe's other end calls `onQuit` on the main thread.
//
// The handlers and the pipe are installed once per process and stay (a signal that arrives while
// no notifier exists waits in the pipe for the next one); notifiers are made and destroyed on the
// main thread, after the QCoreApplication.
class QuitSignalNotifier {
 public:
  // Installs the handlers for SIGTERM, SIGINT and SIGHUP. Idempotent. False when the pipe could
  // not be made (the signals then keep their default action).
  static bool InstallHandlers();

  // Calls `onQuit` once for each batch of signals read from the pipe. Installs the handlers if
  // that has not been done yet.
  explicit QuitSignalNotifier(std::function<void()> onQuit);
  ~QuitSignalNotifier();
  QuitSignalNotifier(const QuitSignalNotifier&) = delete;
  QuitSignalNotifier& operator=(const QuitSignalNotifier&) = delete;

 private:
  void OnReadable();

  std::function<void()> onQuit_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace app

#endif  // APP_QUIT_SIGNAL_NOTIFIER_H_
