#ifndef APP_LOGGING_MAIN_WINDOW_H_
#define APP_LOGGING_MAIN_WINDOW_H_

#include <memory>
#include <string>

#include "app/dlna_player_front_end.h"
#include "base/clock.h"
#include "ui/main_form_logic.h"

namespace app {

// The main window of a runner without widgets: the window's real logic, with a view that prints
// what the window would show on standard output, one line each, `prefix` followed by:
//   song(<title>) | total(<seconds>) | sender(<text>) | playing | checked | unchecked | reset |
//   disconnect shown | disconnect hidden | hidden | shown | message(0x<n>) | quit
// ("shown" is a second start's request to show the window; "quit" ends the main loop).
//
// Lives on the main thread, after the player and the player manager exist.
class LoggingMainWindow : public DLNAPlayerMainWindow, public ui::MainFormView {
 public:
  LoggingMainWindow(std::string prefix, base::TimeDelta disconnectDelay);
  ~LoggingMainWindow() override;
  LoggingMainWindow(const LoggingMainWindow&) = delete;
  LoggingMainWindow& operator=(const LoggingMainWindow&) = delete;

  ui::MainFormLogic* logic() const { return logic_.get(); }
  // Prints `text` after the prefix.
  void Print(const std::string& text) const;

  // DLNAPlayerMainWindow:
  dlna::DLNAPlayerListener* PlayerListener() override { return logic_.get(); }
  dlna::DLNAPlayerManagerObserver* PlayerManagerObserver() override { return logic_.get(); }
  http_stream::HttpStreamDownloadObserver* DownloadObserver() override { return logic_.get(); }
  upnp::UPnPStateObserver* StateObserver() override { return logic_.get(); }
  int64_t OnWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam) override;
  void RunQuitSequence() override;

  // ui::MainFormView:
  void ShowSong(const std::string& title) override;
  void SetTotalTime(int64_t seconds) override;
  void SetSenderLine(const std::string& text) override;
  void ShowPlaying() override;
  void SetPlayChecked(bool checked) override;
  void ResetDisplay() override;
  void SetDisconnectButtonVisible(bool visible) override;
  void HideWindow() override;
  void Quit() override;

 private:
  const std::string prefix_;
  std::unique_ptr<ui::MainFormLogic> logic_;
};

}  // namespace app

#endif  // APP_LOGGING_MAIN_WINDOW_H_
