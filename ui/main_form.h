#ifndef UI_MAIN_FORM_H_
#define UI_MAIN_FORM_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/lazy_singleton.h"
#include "ui/dlna_volume_control.h"
#include "ui/main_form_guide.h"
#include "ui/main_form_logic.h"
#include "ui/toolkit/form.h"

namespace dlna {
class DLNAPlayer;
class DLNAPlayerCommands;
}  // namespace dlna

namespace zemor_ui {
class Button;
class CheckBox;
class Container;
class DigitalTime;
class HorizontalScrollLabel;
class Image;
class Label;
class TrackBar;
}  // namespace zemor_ui

namespace ui {

class DLNATrayIconDelegate;
class VolumeIndicator;

// The program's one window: the song, the phone it plays for, play/pause, time and progress,
// volume and mute, the autorun box and, while nothing plays, a guide on how to push music from
// the phone. It hides to the tray instead of closing; only the quit sequence ends the program.
//
// The window is thin: MainFormLogic decides what player events and clicks do, MainFormGuide what
// the guide does; this class binds the skinned controls and carries the decisions out.
//
// Main thread only. The program makes it through GetInstance() (destroyed by the exit callback
// list) after the skin is loaded, then runs the start-up calls:
//   Create(nullptr); SetText("Zemor手机投放"); SetShowCaption(false);
//   if (showNormal) { SetVisible(true); EnsureTrayIcon(); } SetCanSize(false); Centerize();
//   BringToFront();
class MainForm : public zemor_ui::Form, public MainFormView, private GuideView {
 public:
  // A second start of the program asks the running one to show its window.
  static constexpr uint32_t kShowWindowMessage = 0x8064;

  // The program's window, over the process's player manager and player.
  static MainForm* GetInstance();

  // A window over `manager` and `player` (not owned; both outlive it). `disconnectDelay`: from a
  // stop to the automatic disconnect.
  MainForm(dlna::DLNAPlayerCommands* manager,
           dlna::DLNAPlayer* player,
           base::TimeDelta disconnectDelay = MainFormLogic::kDisconnectDelay);
  ~MainForm() override;

  // The listener, player-manager observer, download observer and link-state observer.
  MainFormLogic* logic() { return logic_.get(); }
  const MainFormGuide& guide() const { return guide_; }
  bool HasTrayIcon() const { return trayIcon_ != nullptr; }

  // Makes the tray icon on first need.
  void EnsureTrayIcon() override;
  // Shows the window and brings it to the front (tray click, second start).
  void ShowAndActivate();
  // kShowWindowMessage: tray icon, front, shown. zemor_ui::kMessageClose (the close box, Alt+F4,
  // the desktop's close): disconnect and hide; the program goes on.
  bool ProcessMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  // Saves the guide choice ("ShowHelp") and the autorun entry, disconnects, shuts playback down
  // and ends the main loop.
  void RunQuitSequence();

  // MainFormView:
  void ShowSong(const std::string& title) override;
  void SetTotalTime(int64_t seconds) override;
  void SetTime(int64_t seconds) override;
  void SetThumb(int pos) override;
  void SetCachePos(int pos) override;
  void SetSenderLine(const std::string& text) override;
  void ShowPlaying() override;
  void SetPlayChecked(bool checked) override;
  void ResetDisplay() override;
  void SetDisconnectButtonVisible(bool visible) override;
  void SetVolume(int volume) override;
  void ShowMute(bool muted) override;
  void ShowMessage(const std::string& title,
                   const std::string& text,
                   const std::string& button) override;
  void HideWindow() override;
  void SaveSettings() override;
  void Quit() override;

 protected:
  void CreateParams(zemor_ui::WindowParams& params) override;
  // Folds the guide, then unfolds it when "ShowHelp" (default 1) says so.
  void OnCreate() override;
  // White, then the skin's background art.
  void DrawBackground(QPainter& painter) override;

 private:
  friend class base::LazySingleton<MainForm>;
  MainForm();

  void BuildControls();
  void SetTabOrder();
  // Moves the window's bottom edge (the guide folding) by `dy` pixels.
  void MoveBottomEdge(int dy);

  // GuideView:
  void CollapseGuide() override;
  void ExpandGuide() override;
  void SetSwitchChecked(bool checked) override;
  void SetHelpControlsVisible(bool visible) override;

  std::unique_ptr<MainFormLogic> logic_;
  MainFormGuide guide_{this};
  DLNAVolumeControl volume_;
  std::unique_ptr<DLNATrayIconDelegate> trayIcon_;

  // Owned by this window (Qt parenthood).
  zemor_ui::Image* background_ = nullptr;
  zemor_ui::Image* logo_ = nullptr;
  zemor_ui::Image* phonePic_ = nullptr;
  zemor_ui::Image* solidLine_ = nullptr;
  zemor_ui::HorizontalScrollLabel* songStatus_ = nullptr;
  zemor_ui::CheckBox* playPause_ = nullptr;
  zemor_ui::TrackBar* progressBar_ = nullptr;
  zemor_ui::DigitalTime* timeStatus_ = nullptr;
  zemor_ui::Button* disconnect_ = nullptr;
  zemor_ui::Label* senderId_ = nullptr;
  VolumeIndicator* volumeIndicator_ = nullptr;
  zemor_ui::Button* close_ = nullptr;
  zemor_ui::Button* miniSize_ = nullptr;
  zemor_ui::CheckBox* autoRun_ = nullptr;
  zemor_ui::Label* helpLabel_ = nullptr;
  zemor_ui::CheckBox* switchBox_ = nullptr;
  zemor_ui::Container* guideContainer_ = nullptr;
  zemor_ui::Image* guidePic_ = nullptr;
  zemor_ui::Label* guideLabel_ = nullptr;
};

}  // namespace ui

#endif  // UI_MAIN_FORM_H_
