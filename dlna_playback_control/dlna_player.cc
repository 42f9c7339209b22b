#include "dlna_playback_control/dlna_player.h"

#include <algorithm>
#include <utility>

#include "base/lazy_singleton.h"
#include "dlna_playback_control/dlna_player_event_sink.h"
#include "dlna_playback_control/null_media_player.h"

namespace dlna {

DLNAPlayer* DLNAPlayer::GetInstance() {
  return base::LazySingleton<DLNAPlayer, base::ExitList::kAtExitManager>::Get();
}

DLNAPlayer::DLNAPlayer()
    : sink_(DLNAPlayerEventSink::Create(this)),
      engine_(ComPtr<IMediaPlayer>::Adopt(NullMediaPlayer::Create())) {}

DLNAPlayer::~DLNAPlayer() {
  // The engine may still hold the sink; its late events must find no player.
  sink_->DetachPlayer();
  ComPtr<IMediaPlayer> engine;
  {
    std::scoped_lock lock(engineLock_);
    engine = std::exchange(engine_, ComPtr<IMediaPlayer>());
  }
  engine.Reset();
  sink_->Release();
}

ComPtr<IMediaPlayer> DLNAPlayer::engine() {
  std::scoped_lock lock(engineLock_);
  return engine_;
}

void DLNAPlayer::SetEngine(IMediaPlayer* player) {
  ComPtr<IMediaPlayer> next = player ? ComPtr<IMediaPlayer>(player)
                                     : ComPtr<IMediaPlayer>::Adopt(NullMediaPlayer::Create());
  if (player) {
    player->SetVolume(volume());
    player->SetMute(mute());
  }
  {
    std::scoped_lock lock(engineLock_);
    std::swap(engine_, next);
  }
  // Releasing the engine's last reference joins its threads, which may be waiting to deliver an
  // event: never do it under a lock they need.
  next.Reset();
}

void DLNAPlayer::SetListener(DLNAPlayerListener* listener) {
  std::scoped_lock lock(listenerLock_);
  listener_ = listener;
}

void DLNAPlayer::Stop() {
  engine()->Stop();
}

base::MediaTime DLNAPlayer::GetDuration() {
  EngineMediaInfo info{};
  engine()->QueryMediaInfo(&info);
  return info.duration;
}

void DLNAPlayer::SetVolume(int32_t volume) {
  volume = std::clamp(volume, 0, 100);
  volume_.store(volume, std::memory_order_release);
  engine()->SetVolume(volume);
  NotifyListener([volume](DLNAPlayerListener* l) { l->OnVolumeChanged(volume); });
}

void DLNAPlayer::SetMute(int32_t mute) {
  mute_.store(mute, std::memory_order_release);
  engine()->SetMute(mute);
  NotifyListener([mute](DLNAPlayerListener* l) { l->OnMuteChanged(mute); });
}

}  // namespace dlna
