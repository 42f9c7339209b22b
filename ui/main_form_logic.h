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
  // The elapsed time.
  virtual void SetTime(int64_t /*seconds*/) {}
  // The progress bar's thumb and cache mark, within 0..MainFormLogic::kProgressMax.
  virtual void SetThumb(int /*pos*/) {}
  virtual void SetCachePos(int /*pos*/) {}
  virtual void SetSenderLine(const std::string& /*text*/) {}
  // A song opened: window to the front and shown, progress bar enabled, disconnect button shown,
  // play/pause box checked, help controls hidden.
  virtual void ShowPlaying() {}
  virtual void SetPlayChecked(bool /*checked*/) {}
  // Play/pause box unchecked, times 0, song label stopped and emptied, bar disabled. (The thumb
  // and cache mark are reset through SetThumb and SetCachePos, unless the thumb is held.)
  virtual void ResetDisplay() {}
  virtual void SetDisconnectButtonVisible(bool /*visible*/) {}
  // The volume control takes the player's volume (0..200; the bar shows at most 100).
  virtual void SetVolume(int /*volume*/) {}
  // The speaker shows muted or not; the volume bar shows 0 while muted, else the volume.
  virtual void ShowMute(bool /*muted*/) {}
  // A modal message box with one button, owned by the window.
  virtual void ShowMessage(const std::string& /*title*/,
                           const std::string& /*text*/,
                           const std::string& /*button*/) {}
  virtual void HideWindow() {}
  // The quit sequence's first step: the window's own settings are saved.
  virtual void SaveSettings() {}
  // The quit sequence's non-UI steps are done; end the main loop.
  virtual void Quit() {}
};

// The main window's playback decisions, without widgets: the play state, the link state and the
// sender line, what happens when a song opens or stops, the automatic disconnect 10 s after a
// stop (runners and tests may give a shorter delay), disconnects after a failed download, the
// progress bar (thumb, cache mark, times, seeking), volume and mute, and the quit sequence.
//
// Link states: 0 idle, 1 disconnected, 2 new URI received, 3 playing for a sender, 4 stopped and
// waiting to disconnect.
//
// Threads: lives on the UI loop (the thread that constructs it; destroyed there). Player events
// arrive on the engine's threads and observer calls on the UPnP action threads: every handler
// posts itself to the UI loop (dropped once this object is gone) and acts only there, since the
// widgets behind the view belong to that thread.
class MainFormLogic : public dlna::DLNAPlayerListener,
                      public dlna::DLNAPlayerManagerObserver,
                      public http_stream::HttpStreamDownloadObserver,
                      public upnp::UPnPStateObserver {
 public:
  static constexpr base::TimeDelta kDisconnectDelay{10'000};
  static constexpr int kInitialVolume = 50;
  // The progress bar runs 0..kProgressMax (per mille of the media's duration).
  static constexpr int kProgressMax = 1000;
  static constexpr char kLoadFailureTitle[] = "加载错误";
  static constexpr char kLoadFailureText[] = "加载ZMPlayer.dll失败，请重新安装Zemor播放器。";
  static constexpr char kLoadFailureButton[] = "确定";

  // None is owned; all outlive this object. `disconnectDelay`: from a stop to the automatic
  // disconnect.
  MainFormLogic(dlna::DLNAPlayerCommands* manager,
                dlna::DLNAPlayer* player,
                MainFormView* view,
                base::TimeDelta disconnectDelay = kDisconnectDelay);
  ~MainFormLogic() override;
  MainFormLogic(const MainFormLogic&) = delete;
  MainFormLogic& operator=(const MainFormLogic&) = delete;

  int playState() const { return playState_; }
  int linkState() const { return linkState_; }
  int volume() const { return volume_; }
  bool muted() const { return muted_; }
  bool seeking() const { return seeking_; }
  bool disconnectPending() const { return disconnectTimerRunning_; }
  // The sender line for the current link state.
  std::string SenderLine(const std::string& senderText) const;

  // `value` (position or cached point, 100 ns units) as a progress-bar position for a media of
  // `duration`: value x kProgressMax / duration, or -1 when it lies outside the bar (negative, past
  // the end, or no duration).
  static int ProgressPos(base::MediaTime value, base::MediaTime duration);
  // Where a seek to thumb position `pos` of a bar 0..`maximum` lands: duration x pos / maximum
  // in 64 bits without overflow; 0 when the maximum is 0.
  static base::MediaTime SeekTarget(base::MediaTime duration, int pos, int maximum);

  // User actions (UI loop).
  void OnPlayPauseClicked();
  void OnDisconnectClicked();
  // A close request (window manager, Alt+F4): disconnect and hide, the process goes on.
  void OnCloseRequested();
  // The volume control's value changed by the user.
  void OnVolumeControlChanged(int volume);
  // The speaker button: mute on when it shows unmuted, else off. It changes only on the player's
  // mute event.
  void OnVolumeIndicatorClicked();
  // The progress bar's thumb pressed and released; the release seeks to the thumb's place. A
  // move while it is not held (arrow keys) seeks at once.
  void OnProgressMouseDown();
  void OnProgressMouseUp(int pos, int maximum);
  void OnProgressMoved(int pos, int maximum);
  // upnp::UPnPStateObserver: the renderer was started (true) or stopped (false, e.g. by the main
  // client): false quits.
  void OnUPnPStateChanged(bool running) override;
  // Close button, tray quit, renderer stopped: the view saves its settings, then disconnect, shut
  // playback down, drop the listener, and let the view end the loop.
  void RunQuitSequence();

  // dlna::DLNAPlayerListener (engine threads):
  void OnStarted(int32_t sequence) override;
  void OnOpened(int32_t sequence) override;
  void OnPaused(int32_t sequence) override;
  void OnPlaying(int32_t sequence) override;
  void OnStopped(int32_t sequence) override;
  void OnPlayEnded(int32_t sequence) override;
  void OnCacheProgress(int32_t percent, int32_t bufferedMs) override;
  void OnPositionUpdate(int32_t sequence, base::MediaTime position) override;
  void OnDurationUpdate(int32_t sequence, base::MediaTime duration) override;
  void OnVolumeChanged(int32_t volume) override;
  void OnMuteChanged(int32_t mute) override;
  void OnEngineLoadFailed() override;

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
  void Seek(int pos, int maximum);

  dlna::DLNAPlayerCommands* const manager_;
  dlna::DLNAPlayer* const player_;
  MainFormView* const view_;
  const base::TimeDelta disconnectDelay_;
  const base::TaskRunnerRef uiLoop_;

  int playState_ = 2;
  int linkState_ = 0;
  int volume_ = kInitialVolume;
  bool muted_ = false;    // What the speaker button shows.
  bool seeking_ = false;  // The progress bar's thumb is held by the mouse.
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
