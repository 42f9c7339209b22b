/*
 * Turns player, renderer, download and UPnP events into window updates and renderer reports, and
 * turns window actions into player commands. Handlers called from other threads go through
 * OnUiLoop, which runs the body at once on the UI loop or posts it there bound to weakThis_, so
 * all state is touched on one thread. linkState_ goes to 2 on a new URI, 3 when a song opens, 4 on
 * a stop, and 1 when the delayed SetMobile disconnects. playState_ (0 playing, 1 paused, 2
 * stopped) lets each change reach the renderer once. seeking_ keeps engine reports off the
 * progress bar while the thumb is held, and MulDiv scales between media time and bar positions.
 */
#include "ui/main_form_logic.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/thread_checker.h"
#include "base/trace.h"
#include "dlna_playback_control/dlna_player.h"
#include "dlna_playback_control/dlna_player_commands.h"

namespace ui {

namespace {
constexpr char kDisconnected[] = "DLNA设备已断开";
constexpr char kBuffering[] = "缓冲中";
constexpr char kPhoneSuffix[] = "的手机";
// Upper bound for the volume this class sends or stores; values from the control and from the
// player are clamped into 0..200.
constexpr int kMaxControlVolume = 200;

// a x b / c with a 128-bit product (b and c positive), saturated to 64 bits.
__extension__ typedef __int128 Int128;
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
  // The product is taken in 128 bits, so a value of 1e18 times 1000 (1e21) does not overflow
  // before the division; only the upper side is saturated.
  const Int128 result = static_cast<Int128>(a) * b / c;
  return result > std::numeric_limits<int64_t>::max() ? std::numeric_limits<int64_t>::max()
                                                      : static_cast<int64_t>(result);
}
}  // namespace

// weakThis_ can be built from weakFactory_ in this list because weakFactory_ is declared first.
// uiLoop_ is the runner of the constructing thread, and every posted handler goes there.
MainFormLogic::MainFormLogic(dlna::DLNAPlayerCommands* manager,
                             dlna::DLNAPlayer* player,
                             MainFormView* view,
                             base::TimeDelta disconnectDelay)
    : manager_(manager),
      player_(player),
      view_(view),
      disconnectDelay_(disconnectDelay),
      uiLoop_(base::CurrentTaskRunner()),
      weakThis_(weakFactory_.GetWeakPtr()) {}

MainFormLogic::~MainFormLogic() = default;

template <class F>
bool MainFormLogic::OnUiLoop(const base::Location& from, F&& f) {
  // With no runner, or when already on the UI loop, the body runs synchronously and true is
  // returned. Otherwise it is posted with weakThis_ and false is returned, so the body is dropped
  // if this object is destroyed before the loop runs it.
  if (!uiLoop_ || uiLoop_->BelongsToCurrentThread()) {
    f(this);
    return true;
  }
  base::PostTask(from, uiLoop_, weakThis_, std::forward<F>(f));
  return false;
}

std::string MainFormLogic::SenderLine(const std::string& senderText) const {
  // States 2 and 4 both show kBuffering, and only state 3 shows the sender's text. ResetDisplay
  // passes an empty text, so in state 3 it blanks the line.
  switch (linkState_) {
    case 1:
      return kDisconnected;
    case 2:
    case 4:
      return kBuffering;
    case 3:
      return senderText;
    default:
      return {};
  }
}

int MainFormLogic::ProgressPos(base::MediaTime value, base::MediaTime duration) {
  // Negative values, values past the end and a missing duration give -1, which callers take as
  // "leave the widget alone". Example: 50 s of a 200 s song gives 50 x 1000 / 200 = 250.
  if (duration <= 0 || value < 0 || value > duration) {
    return -1;
  }
  return static_cast<int>(MulDiv(value, kProgressMax, duration));
}

base::MediaTime MainFormLogic::SeekTarget(base::MediaTime duration, int pos, int maximum) {
  // A non-positive maximum, duration or pos seeks to the start. A pos above maximum is clamped, so
  // the target never passes the duration. Example: pos 750 of 1000 on a 200 s song gives 150 s.
  if (maximum <= 0 || duration <= 0 || pos <= 0) {
    return 0;
  }
  return MulDiv(duration, std::min(pos, maximum), maximum);
}

void MainFormLogic::OnPlayPauseClicked() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  dlna::PlayState state = player_->state();
  // Paused and stopped both resume with Play; any other state sends Pause.
  if (state == dlna::PlayState::kPaused || state == dlna::PlayState::kStopped) {
    manager_->Play();
  } else {
    manager_->Pause();
  }
}

void MainFormLogic::OnDisconnectClicked() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  manager_->Disconnect();
  // The link state is left as it is, so in state 3 the sender line is blanked by the reset.
  ResetDisplay();
  view_->HideWindow();
}

void MainFormLogic::OnCloseRequested() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  OnDisconnectClicked();
}

void MainFormLogic::OnVolumeControlChanged(int volume) {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  volume_ = std::clamp(volume, 0, kMaxControlVolume);
  // A positive volume turns mute off before it is set; moving the control to 0 sets volume 0 and
  // does not mute.
  if (volume_ > 0) {
    manager_->MuteOff();
  }
  manager_->SetVolume(volume_);
}

void MainFormLogic::OnVolumeIndicatorClicked() {
  // The choice rests on muted_, which only OnMuteChanged updates, so a click that the player never
  // confirms leaves the speaker unchanged.
  if (muted_) {
    manager_->MuteOff();
  } else {
    manager_->MuteOn();
  }
}

void MainFormLogic::OnProgressMouseDown() {
  seeking_ = true;
}

void MainFormLogic::OnProgressMouseUp(int pos, int maximum) {
  // The seek is sent while the thumb still counts as held; clearing seeking_ afterwards lets later
  // position reports move the thumb again.
  Seek(pos, maximum);
  seeking_ = false;
}

void MainFormLogic::OnProgressMoved(int pos, int maximum) {
  // While the thumb is held the release decides; the engine's own position reports never move
  // the bar through here.
  if (!seeking_) {
    Seek(pos, maximum);
  }
}

void MainFormLogic::Seek(int pos, int maximum) {
  // The bar is scaled by the media's duration as the engine knows it; the item's metadata is the
  // fallback before the engine has one.
  base::MediaTime duration = player_->GetDuration();
  if (duration <= 0) {
    duration = manager_->GetResourceDuration();
  }
  // Example: pos 500 of 1000, with the engine reporting 0 and an item of 100 s, seeks to 50 s.
  manager_->Seek(SeekTarget(duration, pos, maximum));
}

void MainFormLogic::OnUPnPStateChanged(bool running) {
  OnUiLoop(FROM_HERE("MainForm::OnUPnPStateChanged"), [running](MainFormLogic* self) {
    if (!running) {
      self->RunQuitSequence();
    }
  });
}

void MainFormLogic::RunQuitSequence() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  view_->SaveSettings();
  manager_->Disconnect();
  manager_->Shutdown();
  // The listener is dropped before Quit, so engine events during shutdown reach nobody.
  // StopDisconnectTimer then turns any pending SetMobile into a no-op.
  player_->SetListener(nullptr);
  StopDisconnectTimer();
  view_->Quit();
}

void MainFormLogic::OnStarted(int32_t /*sequence*/) {
  // A new song starting cancels a pending automatic disconnect from the last stop.
  OnUiLoop(FROM_HERE("main_form::OnStarted"),
           [](MainFormLogic* self) { self->StopDisconnectTimer(); });
}

void MainFormLogic::OnOpened(int32_t /*sequence*/) {
  OnUiLoop(FROM_HERE("main_form::OnOpened"), [](MainFormLogic* self) { self->HandleOpened(); });
}

void MainFormLogic::OnPaused(int32_t /*sequence*/) {
  OnUiLoop(FROM_HERE("main_form::OnPaused"), [](MainFormLogic* self) {
    self->view_->SetPlayChecked(false);
    // A pause from anywhere (window, controller, engine) reaches the renderer's transport state.
    if (self->playState_ != 1) {
      self->manager_->ReportPlayStateChanged(true);
    }
    self->playState_ = 1;
  });
}

void MainFormLogic::OnPlaying(int32_t /*sequence*/) {
  OnUiLoop(FROM_HERE("main_form::OnPlaying"), [](MainFormLogic* self) {
    self->view_->SetPlayChecked(true);
    // A report goes out only on a change, so repeated playing events send one report.
    if (self->playState_ != 0) {
      self->manager_->ReportPlayStateChanged(false);
    }
    self->playState_ = 0;
  });
}

void MainFormLogic::OnStopped(int32_t /*sequence*/) {
  OnUiLoop(FROM_HERE("main_form::OnStopped"), [](MainFormLogic* self) { self->HandleStopped(); });
}

// A natural end is handled as a stop. If a stop follows, HandleStopped finds playState_ 2 and
// linkState_ 4, so it neither reports again nor restarts the timer.
void MainFormLogic::OnPlayEnded(int32_t sequence) {
  OnStopped(sequence);
}

void MainFormLogic::OnCacheProgress(int32_t /*percent*/, int32_t bufferedMs) {
  OnUiLoop(FROM_HERE("main_form::OnCacheProgress"), [bufferedMs](MainFormLogic* self) {
    const base::MediaTime duration = self->player_->GetDuration();
    // With no engine duration, or with the thumb held, the cache mark stays where it is.
    if (duration == 0 || self->seeking_) {
      return;
    }
    // The engine reports how much media is ready ahead of the playback position: the mark sits
    // at the position plus that much.
    const base::MediaTime cached =
        self->player_->lastPosition() +
        base::MediaTimeFromMilliseconds(std::max<int32_t>(bufferedMs, 0));
    // The cached point is capped at the duration, so a mark at the end maps to 1000 rather than
    // -1. Example: 50 s played and 20 000 ms buffered of a 200 s song gives 70 s, which is
    // position 350.
    const int pos = ProgressPos(std::min(cached, duration), duration);
    if (pos >= 0) {
      self->view_->SetCachePos(pos);
    }
  });
}

void MainFormLogic::OnPositionUpdate(int32_t /*sequence*/, base::MediaTime position) {
  OnUiLoop(FROM_HERE("main_form::OnPositionUpdate"), [position](MainFormLogic* self) {
    const base::MediaTime duration = self->player_->GetDuration();
    // Without an engine duration, neither the thumb nor the time changes.
    if (duration == 0) {
      return;
    }
    if (!self->seeking_) {
      const int pos = ProgressPos(position, duration);
      if (pos >= 0) {
        self->view_->SetThumb(pos);
      }
    }
    // The elapsed time keeps running while the thumb is held; a result of -1 from
    // MediaTimeToSeconds is skipped.
    const int64_t seconds = base::MediaTimeToSeconds(position);
    if (seconds != -1) {
      self->view_->SetTime(seconds);
    }
  });
}

void MainFormLogic::OnDurationUpdate(int32_t /*sequence*/, base::MediaTime duration) {
  OnUiLoop(FROM_HERE("main_form::OnDurationUpdate"), [duration](MainFormLogic* self) {
    base::TraceF("void MainForm::OnDurationUpdate{ duration(%lld) }\r\n",
                 static_cast<long long>(duration));
    // The item's metadata, when it had a duration, already set the total time.
    if (self->manager_->GetResourceDuration() <= 0) {
      // A reported -1 s converts to -1 and leaves the total alone.
      const int64_t seconds = base::MediaTimeToSeconds(duration);
      if (seconds != -1) {
        self->view_->SetTotalTime(seconds);
      }
    }
  });
}

void MainFormLogic::OnVolumeChanged(int32_t volume) {
  OnUiLoop(FROM_HERE("main_form::OnVolumeChanged"), [volume](MainFormLogic* self) {
    if (volume != self->volume_) {
      self->volume_ = std::clamp<int>(volume, 0, kMaxControlVolume);
    }
    self->view_->SetVolume(volume);
    // Any nonzero volume from the player clears the shown mute; a volume of 0 keeps it.
    if (self->muted_ && volume != 0) {
      self->muted_ = false;
      self->view_->ShowMute(false);
    }
  });
}

void MainFormLogic::OnMuteChanged(int32_t mute) {
  OnUiLoop(FROM_HERE("main_form::OnMuteChanged"), [mute](MainFormLogic* self) {
    self->muted_ = mute != 0;
    self->view_->ShowMute(self->muted_);
  });
}

void MainFormLogic::OnEngineLoadFailed() {
  OnUiLoop(FROM_HERE("main_form::OnEngineLoadFailed"), [](MainFormLogic* self) {
    self->view_->ShowMessage(kLoadFailureTitle, kLoadFailureText, kLoadFailureButton);
  });
}

void MainFormLogic::OnUpnpSetUri() {
  // Leaving state 4 here makes a pending SetMobile return early, so a new URI within the delay
  // keeps the connection.
  OnUiLoop(FROM_HERE("main_form::OnUpnpSetUri"), [](MainFormLogic* self) { self->linkState_ = 2; });
}

void MainFormLogic::OnDownloadFailed() {
  OnUiLoop(FROM_HERE("main_form::OnDownloadFailed"),
           [](MainFormLogic* self) { self->manager_->Disconnect(); });
}

void MainFormLogic::HandleOpened() {
  view_->EnsureTrayIcon();
  std::string title = manager_->GetTitle();
  if (!title.empty()) {
    view_->ShowSong(title);
  }
  base::MediaTime duration = manager_->GetResourceDuration();
  // The total time is taken from the item's metadata here; OnDurationUpdate fills it in only when
  // this is missing.
  if (duration > 0) {
    base::TraceF("void MainForm::OnOpened() {duration(%lld)}\r\n",
                 static_cast<long long>(duration));
    int64_t seconds = base::MediaTimeToSeconds(duration);
    if (seconds != -1) {
      view_->SetTotalTime(seconds);
    }
  }
  // The user name wins over the phone name. kPhoneSuffix is appended only to a non-empty name, so
  // with no name the line stays empty.
  std::string sender = manager_->GetUserName();
  if (sender.empty()) {
    sender = manager_->GetPhoneName();
  }
  if (!sender.empty()) {
    sender += kPhoneSuffix;
  }
  // State 3 has to be set before SenderLine is called, or the sender text would not be shown.
  linkState_ = 3;
  view_->SetSenderLine(SenderLine(sender));
  // The control's volume (kInitialVolume at start) is pushed to the player on each open.
  player_->SetVolume(volume_);
  view_->ShowPlaying();
  // Playing is set here without a report, so a following OnPlaying event does not report it again.
  playState_ = 0;
}

void MainFormLogic::HandleStopped() {
  // The stop is reported only when not already stopped, so a stop after an end, or a second stop,
  // is reported once.
  if (playState_ != 2) {
    manager_->ReportStopped();
  }
  // Only a stop during a sender's song arms the disconnect. Stopping before starting restarts the
  // delay rather than adding a second timer.
  if (linkState_ == 3) {
    linkState_ = 4;
    StopDisconnectTimer();
    StartDisconnectTimer();
  }
  ResetDisplay();
}

void MainFormLogic::StartDisconnectTimer() {
  disconnectTimerRunning_ = true;
  // Each start takes a new id. The posted task acts only if its id is still current and the timer
  // still runs, so any later start or stop makes it a no-op.
  uint64_t id = ++disconnectTimerId_;
  base::PostDelayedTask(
      FROM_HERE("main_form::SetMobile"), uiLoop_, weakThis_,
      [id](MainFormLogic* self) {
        if (self->disconnectTimerRunning_ && id == self->disconnectTimerId_) {
          self->disconnectTimerRunning_ = false;
          self->SetMobile();
        }
      },
      disconnectDelay_);
}

void MainFormLogic::StopDisconnectTimer() {
  disconnectTimerRunning_ = false;
  ++disconnectTimerId_;
}

void MainFormLogic::SetMobile() {
  // Anything that moved the link out of state 4 since the stop, such as a new URI or an open,
  // cancels the disconnect.
  if (linkState_ != 4) {
    return;
  }
  manager_->Disconnect();
  view_->SetDisconnectButtonVisible(false);
  // State 1 is set before SenderLine, so the line shows kDisconnected.
  linkState_ = 1;
  view_->SetSenderLine(SenderLine(std::string()));
}

void MainFormLogic::ResetDisplay() {
  // While the thumb is held, the thumb and cache mark are left alone so the drag survives a stop.
  // The sender line follows the link state, which is kBuffering after a stop in state 3.
  playState_ = 2;
  view_->ResetDisplay();
  if (!seeking_) {
    view_->SetThumb(0);
    view_->SetCachePos(0);
  }
  view_->SetSenderLine(SenderLine(std::string()));
}

}  // namespace ui
