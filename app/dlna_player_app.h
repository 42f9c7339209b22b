#ifndef APP_DLNA_PLAYER_APP_H_
#define APP_DLNA_PLAYER_APP_H_

#include <filesystem>
#include <memory>
#include <string>

#include "app/main_window_handle_map.h"
#include "app/single_instance_guard.h"

namespace dlna {
class DLNAPlayerManager;
}  // namespace dlna

namespace app {

class DLNAPlayerFrontEnd;
class DLNAPlayerMainWindow;

// The names of the instance locks and the window block. The program uses its own; tests give each
// run names of its own, so that parallel runs never see each other.
struct InstanceNames {
  std::string instanceMutex = kInstanceMutexName;
  std::string mainFormMutex = kMainFormMutexName;
  std::string destroyingMutex = kDestroyingMutexName;
  std::string windowMap = kMainWindowMapName;

  // PREFIX.instance, PREFIX.mainform, PREFIX.destroying and PREFIX.map.
  static InstanceNames WithPrefix(const std::string& prefix);
};

// The program's spine, used by every way it runs (the desktop program and the windowless
// runners): the entry routine with the instance check or the hand-over to the running instance,
// the start-up, the main loop and the shutdown, in one fixed order. What differs between a
// desktop window and a runner without one comes from the DLNAPlayerFrontEnd.
//
// Start-up: the crash reporter's folder ("ZeMor8") read, the front end's crash handlers, the
// at-exit manager, the main-form lock taken (held while starting), the window block, the command
// line ("show_cmd_normal"), the main thread named and its Qt loop, the exit callback list, the
// skin, the main window (its token published in the window block), the player manager's set-up,
// the window wired in as the player's listener and as observer of the link holder, the download
// manager and the player manager, the link holder started with the player manager as the
// renderer's player, the main-form lock released, the loop. SIGTERM, SIGINT and SIGHUP run the
// window's quit sequence.
//
// Shutdown, once the loop has returned: the destroying lock taken (held until exit), the player
// manager's shutdown and the window unregistered, the window closed, the exit callback list run
// (main window, player manager, download manager, newest first), the skin unloaded, the loop and
// the application object destroyed, the at-exit manager run (engine library, then player). Then
// the entry routine clears the window block and releases the destroying, main-form and instance
// locks, in that order.
//
// Exit codes: the loop's (0 when the quit sequence ends it); 0 for a second start that handed
// over; kSkinLoadFailed when loading the skin threw.
//
// Main thread only; one per process.
class DLNAPlayerApp {
 public:
  static constexpr int kSkinLoadFailed = -1;
  static constexpr char kMainThreadName[] = "ZemorDLNAPlayer";

  // `frontEnd` is not owned and outlives Main().
  explicit DLNAPlayerApp(DLNAPlayerFrontEnd* frontEnd, InstanceNames names = {});
  ~DLNAPlayerApp();
  DLNAPlayerApp(const DLNAPlayerApp&) = delete;
  DLNAPlayerApp& operator=(const DLNAPlayerApp&) = delete;

  // The entry routine. `argc` and `argv` as main() got them.
  int Main(int argc, char** argv);

  // The skin file for the running executable: its path with the extension ".skn".
  static std::filesystem::path SkinPath();

 private:
  // The start-up, the loop and the shutdown of the running instance.
  int Run();
  void OnQuitSignal();
  void WireMainWindow(dlna::DLNAPlayerManager* manager);
  void UnwireMainWindow(dlna::DLNAPlayerManager* manager);

  DLNAPlayerFrontEnd* const frontEnd_;
  const InstanceNames names_;
  int argc_ = 0;
  char** argv_ = nullptr;
  // Owned by the front end; set from the window's creation to its closing.
  DLNAPlayerMainWindow* mainWindow_ = nullptr;
  // Owned by Main() for its whole run.
  SingleInstanceGuard* guard_ = nullptr;
  std::unique_ptr<MainWindowHandleMap> map_;
};

}  // namespace app

#endif  // APP_DLNA_PLAYER_APP_H_
