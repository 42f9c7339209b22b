#ifndef APP_DESKTOP_FRONT_END_H_
#define APP_DESKTOP_FRONT_END_H_

#include <filesystem>
#include <memory>

#include "app/dlna_player_front_end.h"

namespace zemor_ui {
class SkinManager;
class SpaceKeyFilter;
}  // namespace zemor_ui

namespace ui {
class MainForm;
}  // namespace ui

namespace app {

// The desktop program's main window as start-up and shutdown see it: the MainForm singleton, whose
// logic fills the four listener roles. A second start's 0x8064 and the quit sequence go to the
// form. Main thread only; the form outlives it (the exit list destroys the form).
class DesktopMainWindow : public DLNAPlayerMainWindow {
 public:
  explicit DesktopMainWindow(ui::MainForm* form);
  ~DesktopMainWindow() override;
  DesktopMainWindow(const DesktopMainWindow&) = delete;
  DesktopMainWindow& operator=(const DesktopMainWindow&) = delete;

  ui::MainForm* form() const { return form_; }

  // DLNAPlayerMainWindow:
  dlna::DLNAPlayerListener* PlayerListener() override;
  dlna::DLNAPlayerManagerObserver* PlayerManagerObserver() override;
  http_stream::HttpStreamDownloadObserver* DownloadObserver() override;
  upnp::UPnPStateObserver* StateObserver() override;
  // Hands the message to the form and traces it with the window's visibility afterwards
  // ("...{ message(0x8064) visible(1) }"), so that a second start's effect can be seen.
  int64_t OnWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam) override;
  void RunQuitSequence() override;

 private:
  ui::MainForm* const form_;
};

// The desktop program's front end: a QApplication, the crash handlers, the skin (SkinManager with
// the program's skin settings) and the space-key rule, and the MainForm as main window, created
// titled, caption-less, fixed-size and centred, shown with its tray icon only when started with
// "show_cmd_normal". Main thread only.
class DesktopFrontEnd : public DLNAPlayerFrontEnd {
 public:
  // The window's title (also the tray icon's tip).
  static constexpr char kWindowTitle[] = "Zemor手机投放";
  // The skin settings every window of the program shares.
  static constexpr int kAlpha = 127;
  static constexpr int kSkinAlpha = 149;
  static constexpr uint32_t kBackColor = 0xff2b93e6;

  DesktopFrontEnd();
  ~DesktopFrontEnd() override;
  DesktopFrontEnd(const DesktopFrontEnd&) = delete;
  DesktopFrontEnd& operator=(const DesktopFrontEnd&) = delete;

  // DLNAPlayerFrontEnd:
  void InstallCrashHandler(const std::filesystem::path& reporterFolder) override;
  std::unique_ptr<QCoreApplication> CreateApplication(int& argc, char** argv) override;
  void LoadSkin(const std::filesystem::path& skinPath) override;
  void UnloadSkin() override;
  DLNAPlayerMainWindow* CreateMainWindow(bool showNormal) override;
  void CloseMainWindow() override;

 private:
  std::unique_ptr<zemor_ui::SkinManager> skin_;
  std::unique_ptr<zemor_ui::SpaceKeyFilter> spaceKeyFilter_;
  std::unique_ptr<DesktopMainWindow> window_;
};

}  // namespace app

#endif  // APP_DESKTOP_FRONT_END_H_
