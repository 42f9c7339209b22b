#ifndef UI_MAIN_FORM_LOGIC_H_
#define UI_MAIN_FORM_LOGIC_H_

#include <cstdint>
#include <string>

#include "base/clock.h"
#include "base/media_time.h"
#include "base/task_runner.h"
#include "base/thread_checker.h"
#include "base/weak_ptr.h"
#include "dlna_playback_control/dlna_player_listener.h"
#include "dlna_playback_control/dlna_player_manager_observer.h"
#include "http_stream/http_stream_download_manager.h"
#include "upnp/link/upnp_service_manager.h"

namespace dlna {
class DLNAPlayer;
class DLNAPlayerCommands;
}  // namespace dlna

namespace ui {

// What the main window's widgets do for the playback logic. Every call comes on the UI loop.
// Empty defaults, so a runner without widgets can pass a view that only logs.
class MainFormView {
 public:
  virtual ~MainFormView() = default;

  virtual void EnsureTrayIcon() {}
  // The song label shows `title` and scrolls.
  virtual void ShowSong(const std::string& /*title*/) {}
  virtual void SetTotalTime(int64_t /*seconds*/) {}
  virtual void SetSenderLine(const std::string& /*text*/) {}
  // A song opened: window to the front and shown, progress bar enabled, disconnect button shown,
  // play/pause box checked, help controls hidden.
  virtual void ShowPlaying() {}
  virtual void SetPlayChecked(bool /*checked*/) {}
  // Play/pause box unchecked, times, thumb and cache mark 0, song label emptied, bar disabled.
  virtual void ResetDisplay() {}
  virtual void SetDisconnectButtonVisible(bool /*visible*/) {}
  virtual void HideWindow() {}
  // The quit sequence's non-UI steps are done; end the main loop.
  virtual void Quit() {}
};

// The main window's playback decisions, without widgets: the play state, the link state and the
// sender line, what happens when a song opens or stops, the automatic disconnect 10 s after a
// stop, disconnects after a failed download, and the quit sequence when the renderer is stopped.
//
// Link states: 0 idle, 1 disconnected, 2 new URI received, 3 playing for a sender, 4 stopped and
// waiting to disconnect.
//
// Threads: lives on the UI loop (the thread that constructs it; destroyed there). Player events
// arrive on the engine's threads and observer calls on the UPnP action threads: each handler
// posts itself to the UI loop (dropped once this object is gone) and acts only there.
class MainFormLogic : public dlna::DLNAPlayerListener,
                      public dlna::DLNAPlayerManagerObserver,
                      public http_stream::HttpStreamDownloadObserver,
                      public upnp::UPnPStateObserver {
 public:
  static constexpr base::TimeDelta kDisconnectDelay{10'000};
  static constexpr int kInitialVolume = 50;

  // None is owned; all outlive this object.
  MainFormLogic(dlna::DLNAPlayerCommands* manager, dlna::DLNAPlayer* player, MainFormView* view);
  ~MainFormLogic() override;
  MainFormLogic(const MainFormLogic&) = delete;
  MainFormLogic& operator=(const MainFormLogic&) = delete;

  int playState() const { return playState_; }
  int linkState() const { return linkState_; }
  int volume() const { return volume_; }
  bool disconnectPending() const { return disconnectTimerRunning_; }
  // The sender line for the current link state.
  std::string SenderLine(const std::string& senderText) const;

  // User actions (UI loop).
  void OnPlayPauseClicked();
  void OnDisconnectClicked();
  // A close request (window manager, Alt+F4): disconnect and hide, the process goes on.
  void OnCloseRequested();
  // The volume control's value changed by the user.
  void OnVolumeControlChanged(int volume);
  // upnp::UPnPStateObserver: the renderer was started (true) or stopped (false, e.g. by the main
  // client): false quits.
  void OnUPnPStateChanged(bool running) override;
  // Close button, tray quit, renderer stopped: disconnect, shut playback down, drop the listener,
  // then let the view end the loop.
  void RunQuitSequence();

  // dlna::DLNAPlayerListener (engine threads):
  void OnStarted(int32_t sequence) override;
  void OnOpened(int32_t sequence) override;
  void OnPaused(int32_t sequence) override;
  void OnPlaying(int32_t sequence) override;
  void OnStopped(int32_t sequence) override;
  void OnPlayEnded(int32_t sequence) override;
  void OnVolumeChanged(int32_t volume) override;

  // dlna::DLNAPlayerManagerObserver:
  void OnUpnpSetUri() override;

  // http_stream::HttpStreamDownloadObserver:
  void OnDownloadStarted() override {}
  void OnDownloadFailed() override;
  void OnDownloadFinished() override {}

 private:
  // Runs `f` now when on the UI loop, else posts it there under `label`.
  template <class F>
  bool OnUiLoop(const base::Location& from, F&& f);

  void HandleOpened();
  void HandleStopped();
  void SetMobile();
  void StartDisconnectTimer();
  void StopDisconnectTimer();
  void ResetDisplay();

  dlna::DLNAPlayerCommands* const manager_;
  dlna::DLNAPlayer* const player_;
  MainFormView* const view_;
  const base::TaskRunnerRef uiLoop_;

  int playState_ = 2;
  int linkState_ = 0;
  int volume_ = kInitialVolume;
  bool disconnectTimerRunning_ = false;
  uint64_t disconnectTimerId_ = 0;  // Bumped to cancel a pending SetMobile.

  base::ThreadChecker threadChecker_;
  base::WeakPtrFactory<MainFormLogic> weakFactory_{this};
  // Made at construction, copied by the posting threads (which are unregistered before this
  // object goes away).
  const base::WeakPtr<MainFormLogic> weakThis_;
};

}  // namespace ui

#endif  // UI_MAIN_FORM_LOGIC_H_
