#ifndef APP_WINDOWLESS_FRONT_END_H_
#define APP_WINDOWLESS_FRONT_END_H_

#include <memory>
#include <optional>
#include <string>

#include "app/dlna_player_app.h"
#include "app/dlna_player_front_end.h"
#include "base/clock.h"

namespace app {

class CommandLine;
class LoggingMainWindow;

// The runners' options that the program itself does not have:
//   --disconnect-delay-ms=N  the window's automatic disconnect N ms after a stop (default 10000)
//   --locks=PREFIX           instance locks and window block named PREFIX.* instead of the
//                            program's own (parallel test runs)
struct WindowlessOptions {
  base::TimeDelta disconnectDelay;
  InstanceNames instanceNames;

  // False (with `error` set) when a value is malformed.
  static bool Parse(const CommandLine& commandLine, WindowlessOptions* options, std::string* error);
};

// The front end of the runners without a window (the development runner, the test runner): a
// QCoreApplication, no crash handlers, no skin, and a LoggingMainWindow in place of the window.
// Subclasses add what they print around the loop by overriding RunLoop(). Main thread only.
class WindowlessFrontEnd : public DLNAPlayerFrontEnd {
 public:
  // `viewPrefix` starts each line the window prints.
  WindowlessFrontEnd(std::string viewPrefix, base::TimeDelta disconnectDelay);
  ~WindowlessFrontEnd() override;

  // The window while it exists (between CreateMainWindow and CloseMainWindow).
  LoggingMainWindow* window() const { return window_.get(); }

  // DLNAPlayerFrontEnd:
  std::unique_ptr<QCoreApplication> CreateApplication(int& argc, char** argv) override;
  DLNAPlayerMainWindow* CreateMainWindow(bool showNormal) override;
  void CloseMainWindow() override;

 private:
  const std::string viewPrefix_;
  const base::TimeDelta disconnectDelay_;
  std::unique_ptr<LoggingMainWindow> window_;
};

}  // namespace app

#endif  // APP_WINDOWLESS_FRONT_END_H_
