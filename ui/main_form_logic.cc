#include "ui/main_form_logic.h"

#include <algorithm>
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
constexpr int kMaxControlVolume = 200;
}  // namespace

MainFormLogic::MainFormLogic(dlna::DLNAPlayerCommands* manager,
                             dlna::DLNAPlayer* player,
                             MainFormView* view)
    : manager_(manager),
      player_(player),
      view_(view),
      uiLoop_(base::CurrentTaskRunner()),
      weakThis_(weakFactory_.GetWeakPtr()) {}

MainFormLogic::~MainFormLogic() = default;

template <class F>
bool MainFormLogic::OnUiLoop(const base::Location& from, F&& f) {
  if (!uiLoop_ || uiLoop_->BelongsToCurrentThread()) {
    f(this);
    return true;
  }
  base::PostTask(from, uiLoop_, weakThis_, std::forward<F>(f));
  return false;
}

std::string MainFormLogic::SenderLine(const std::string& senderText) const {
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

void MainFormLogic::OnPlayPauseClicked() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  dlna::PlayState state = player_->state();
  if (state == dlna::PlayState::kPaused || state == dlna::PlayState::kStopped) {
    manager_->Play();
  } else {
    manager_->Pause();
  }
}

void MainFormLogic::OnDisconnectClicked() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  manager_->Disconnect();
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
  if (volume_ > 0) {
    manager_->MuteOff();
  }
  manager_->SetVolume(volume_);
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
  manager_->Disconnect();
  manager_->Shutdown();
  player_->SetListener(nullptr);
  StopDisconnectTimer();
  view_->Quit();
}

void MainFormLogic::OnStarted(int32_t /*sequence*/) {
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
    if (self->playState_ != 0) {
      self->manager_->ReportPlayStateChanged(false);
    }
    self->playState_ = 0;
  });
}

void MainFormLogic::OnStopped(int32_t /*sequence*/) {
  OnUiLoop(FROM_HERE("main_form::OnStopped"), [](MainFormLogic* self) { self->HandleStopped(); });
}

void MainFormLogic::OnPlayEnded(int32_t sequence) {
  OnStopped(sequence);
}

void MainFormLogic::OnVolumeChanged(int32_t volume) {
  OnUiLoop(FROM_HERE("main_form::OnVolumeChanged"), [volume](MainFormLogic* self) {
    if (volume != self->volume_) {
      self->volume_ = std::clamp<int>(volume, 0, kMaxControlVolume);
    }
  });
}

void MainFormLogic::OnUpnpSetUri() {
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
  if (duration > 0) {
    base::TraceF("void MainForm::OnOpened() {duration(%lld)}\r\n",
                 static_cast<long long>(duration));
    int64_t seconds = base::MediaTimeToSeconds(duration);
    if (seconds != -1) {
      view_->SetTotalTime(seconds);
    }
  }
  std::string sender = manager_->GetUserName();
  if (sender.empty()) {
    sender = manager_->GetPhoneName();
  }
  if (!sender.empty()) {
    sender += kPhoneSuffix;
  }
  linkState_ = 3;
  view_->SetSenderLine(SenderLine(sender));
  player_->SetVolume(volume_);
  view_->ShowPlaying();
  playState_ = 0;
}

void MainFormLogic::HandleStopped() {
  if (playState_ != 2) {
    manager_->ReportStopped();
  }
  if (linkState_ == 3) {
    linkState_ = 4;
    StopDisconnectTimer();
    StartDisconnectTimer();
  }
  ResetDisplay();
}

void MainFormLogic::StartDisconnectTimer() {
  disconnectTimerRunning_ = true;
  uint64_t id = ++disconnectTimerId_;
  base::PostDelayedTask(
      FROM_HERE("main_form::SetMobile"), uiLoop_, weakThis_,
      [id](MainFormLogic* self) {
        if (self->disconnectTimerRunning_ && id == self->disconnectTimerId_) {
          self->disconnectTimerRunning_ = false;
          self->SetMobile();
        }
      },
      kDisconnectDelay);
}

void MainFormLogic::StopDisconnectTimer() {
  disconnectTimerRunning_ = false;
  ++disconnectTimerId_;
}

void MainFormLogic::SetMobile() {
  if (linkState_ != 4) {
    return;
  }
  manager_->Disconnect();
  view_->SetDisconnectButtonVisible(false);
  linkState_ = 1;
  view_->SetSenderLine(SenderLine(std::string()));
}

void MainFormLogic::ResetDisplay() {
  playState_ = 2;
  view_->ResetDisplay();
  view_->SetSenderLine(SenderLine(std::string()));
}

}  // namespace ui
