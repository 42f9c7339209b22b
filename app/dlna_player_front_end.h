#ifndef APP_DLNA_PLAYER_FRONT_END_H_
#define APP_DLNA_PLAYER_FRONT_END_H_

#include <cstdint>
#include <filesystem>
#include <memory>

class QCoreApplication;

namespace dlna {
class DLNAPlayerListener;
class DLNAPlayerManagerObserver;
}  // namespace dlna

namespace http_stream {
class HttpStreamDownloadObserver;
}  // namespace http_stream

namespace upnp {
class UPnPStateObserver;
}  // namespace upnp

namespace app {

// The main window as the start-up and shutdown see it: the four roles it is wired into, the
// messages other processes send it, and its quit sequence. The desktop's MainForm and the
// runners' windowless stand-in both implement it. Main thread only.
class DLNAPlayerMainWindow {
 public:
  virtual ~DLNAPlayerMainWindow() = default;

  // The objects registered with the player, the player manager, the download manager and the
  // main-client link holder (usually all one object: the window's logic). They must stay valid
  // until the window is closed; the shutdown unregisters them before that.
  virtual dlna::DLNAPlayerListener* PlayerListener() = 0;
  virtual dlna::DLNAPlayerManagerObserver* PlayerManagerObserver() = 0;
  virtual http_stream::HttpStreamDownloadObserver* DownloadObserver() = 0;
  virtual upnp::UPnPStateObserver* StateObserver() = 0;

  // A message another process sent to the window's token (0x8064: a second start asks the
  // window to show and activate itself). The result goes back to the sender.
  virtual int64_t OnWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam) = 0;

  // Close button, tray quit, main client's stop, or the desktop's quit request (SIGTERM, SIGINT,
  // SIGHUP): save the settings, disconnect, shut playback down and end the main loop
  // (QCoreApplication::quit()).
  virtual void RunQuitSequence() = 0;
};

// What differs between the desktop program and the windowless runners, called by
// DLNAPlayerApp in the order of the start-up and shutdown. Main thread only.
//
// Start-up: InstallCrashHandler, CreateApplication, LoadSkin, CreateMainWindow, RunLoop.
// Shutdown: CloseMainWindow, UnloadSkin; the application object is destroyed by the caller.
// A second start (hand-over) calls none of them.
class DLNAPlayerFrontEnd {
 public:
  virtual ~DLNAPlayerFrontEnd() = default;

  // Installs the crash handlers with the crash reporter's folder (the "ZeMor8" registry value,
  // empty when missing). Called before anything else of the start-up; the default installs none.
  virtual void InstallCrashHandler(const std::filesystem::path& /*reporterFolder*/) {}

  // The main loop's application object: QApplication for a window, QCoreApplication for a
  // runner without one. `argc` and `argv` outlive it.
  virtual std::unique_ptr<QCoreApplication> CreateApplication(int& argc, char** argv) = 0;

  // Loads the skin at `skinPath` (the executable's path with the extension ".skn") and applies
  // the skin settings. A missing file is not an error. May throw: start-up is then abandoned
  // (UnloadSkin runs, no window is created) and the exit code is -1.
  virtual void LoadSkin(const std::filesystem::path& /*skinPath*/) {}
  // Destroys what LoadSkin made (also after it threw).
  virtual void UnloadSkin() {}

  // Creates the main window; shown (with its tray icon) when `showNormal`, else hidden. The
  // front end owns it; it stays valid until CloseMainWindow.
  virtual DLNAPlayerMainWindow* CreateMainWindow(bool showNormal) = 0;

  // Runs the main loop until the quit sequence ends it; returns its exit code (0 for
  // QCoreApplication::quit()). Closing a native window never ends it.
  virtual int RunLoop();

  // Closes the main window after the player manager's shutdown; the front end may destroy it.
  virtual void CloseMainWindow() = 0;
};

}  // namespace app

#endif  // APP_DLNA_PLAYER_FRONT_END_H_
