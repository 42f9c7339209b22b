/*
 * Receives the engine's callbacks and passes them on as DLNAPlayerListener calls through the
 * player's NotifyListener, which holds the listener lock for each call. The pause, play, stop and
 * position callbacks first record the new state or position on the player. A listener that reads
 * state() or lastPosition() while being notified therefore sees the new value. The player is read
 * through an atomic pointer that DetachPlayer clears, after which callbacks reach nobody. Every
 * HRESULT callback returns S_OK whether or not anyone was told.
 */
#include "dlna_playback_control/dlna_player_event_sink.h"

#include "dlna_playback_control/dlna_player.h"

namespace dlna {

DLNAPlayerEventSink* DLNAPlayerEventSink::Create(DLNAPlayer* player) {
  return new DLNAPlayerEventSink(player);
}

DLNAPlayerEventSink::DLNAPlayerEventSink(DLNAPlayer* player) : player_(player) {}

void DLNAPlayerEventSink::DetachPlayer() {
  // Release store paired with the acquire loads below; from here on, callbacks that load the
  // pointer find null and drop their event.
  player_.store(nullptr, std::memory_order_release);
}

// The lambdas capture the callback's arguments by reference, which holds because NotifyListener
// runs them before Forward returns.
template <class F>
HRESULT DLNAPlayerEventSink::Forward(F&& f) {
  if (DLNAPlayer* player = player_.load(std::memory_order_acquire)) {
    player->NotifyListener(f);
  }
  return S_OK;
}

HRESULT DLNAPlayerEventSink::OnStarted(int32_t sequence) {
  return Forward([&](DLNAPlayerListener* l) { l->OnStarted(sequence); });
}

HRESULT DLNAPlayerEventSink::OnOpened(int32_t sequence) {
  return Forward([&](DLNAPlayerListener* l) { l->OnOpened(sequence); });
}

// The state is set before the listener hears of the pause, so a listener asking the player reads
// kPaused.
HRESULT DLNAPlayerEventSink::OnPaused(int32_t sequence) {
  if (DLNAPlayer* player = player_.load(std::memory_order_acquire)) {
    player->SetState(PlayState::kPaused);
  }
  return Forward([&](DLNAPlayerListener* l) { l->OnPaused(sequence); });
}

HRESULT DLNAPlayerEventSink::OnPlaying(int32_t sequence) {
  if (DLNAPlayer* player = player_.load(std::memory_order_acquire)) {
    player->SetState(PlayState::kPlaying);
  }
  return Forward([&](DLNAPlayerListener* l) { l->OnPlaying(sequence); });
}

HRESULT DLNAPlayerEventSink::OnStopped(int32_t sequence) {
  if (DLNAPlayer* player = player_.load(std::memory_order_acquire)) {
    player->SetState(PlayState::kStopped);
  }
  return Forward([&](DLNAPlayerListener* l) { l->OnStopped(sequence); });
}

HRESULT DLNAPlayerEventSink::OnEnded(int32_t sequence) {
  return Forward([&](DLNAPlayerListener* l) { l->OnPlayEnded(sequence); });
}

HRESULT DLNAPlayerEventSink::OnSeeked(int32_t sequence) {
  return Forward([&](DLNAPlayerListener* l) { l->OnSeeked(sequence); });
}

HRESULT DLNAPlayerEventSink::OnError(int32_t sequence) {
  return Forward([&](DLNAPlayerListener* l) { l->OnPlayError(sequence); });
}

HRESULT DLNAPlayerEventSink::OnBuffering(int32_t percent, int32_t bufferedMs) {
  return Forward([&](DLNAPlayerListener* l) { l->OnCacheProgress(percent, bufferedMs); });
}

HRESULT DLNAPlayerEventSink::OnDownloadProgress(int32_t percent) {
  return Forward([&](DLNAPlayerListener* l) { l->OnDownloadProgress(percent); });
}

// The position is stored even with no listener set, so lastPosition() follows the engine
// regardless of registration.
HRESULT DLNAPlayerEventSink::OnPosition(int32_t sequence, int64_t position) {
  if (DLNAPlayer* player = player_.load(std::memory_order_acquire)) {
    player->SetLastPosition(position);
  }
  return Forward([&](DLNAPlayerListener* l) { l->OnPositionUpdate(sequence, position); });
}

HRESULT DLNAPlayerEventSink::OnDuration(int32_t sequence, int64_t duration) {
  return Forward([&](DLNAPlayerListener* l) { l->OnDurationUpdate(sequence, duration); });
}

HRESULT DLNAPlayerEventSink::OnAudioFormat(int32_t sampleRate, int32_t channels, int32_t kbps) {
  return Forward([&](DLNAPlayerListener* l) { l->OnAudioFormat(sampleRate, channels, kbps); });
}

HRESULT DLNAPlayerEventSink::OnUnderrun() {
  return Forward([&](DLNAPlayerListener* l) { l->OnUnderrun(); });
}

HRESULT DLNAPlayerEventSink::OnClosed(int32_t sequence) {
  return Forward([&](DLNAPlayerListener* l) { l->OnClosed(sequence); });
}

// Reserved engine slots 18 and 19 are acknowledged and ignored.
HRESULT DLNAPlayerEventSink::Reserved18(int32_t, int32_t, int32_t) {
  return S_OK;
}

HRESULT DLNAPlayerEventSink::Reserved19(int32_t, int32_t, int32_t) {
  return S_OK;
}

HRESULT DLNAPlayerEventSink::OnVolumeChanged(int32_t volume) {
  return Forward([&](DLNAPlayerListener* l) { l->OnVolumeChanged(volume); });
}

HRESULT DLNAPlayerEventSink::OnMuteChanged(int32_t mute) {
  return Forward([&](DLNAPlayerListener* l) { l->OnMuteChanged(mute); });
}

// Only the volume is forwarded; the mute value in this report is dropped, so from this sink mute
// reaches the listener only through OnMuteChanged.
HRESULT DLNAPlayerEventSink::OnVolumeState(int32_t volume, int32_t /*mute*/) {
  return Forward([&](DLNAPlayerListener* l) { l->OnVolumeChanged(volume); });
}

// No host flags are offered to the engine.
int32_t DLNAPlayerEventSink::GetHostFlags() {
  return 0;
}

HRESULT DLNAPlayerEventSink::OnEngineMessage(int32_t code, int32_t value) {
  return Forward([&](DLNAPlayerListener* l) { l->OnEngineMessage(code, value); });
}

HRESULT DLNAPlayerEventSink::OnQueueStatus(int32_t queuedMs,
                                           int32_t bufferedMs,
                                           int32_t underruns,
                                           int32_t lateReads) {
  return Forward(
      [&](DLNAPlayerListener* l) { l->OnQueueStatus(queuedMs, bufferedMs, underruns, lateReads); });
}

HRESULT DLNAPlayerEventSink::OnAudioOutput(int32_t kind) {
  return Forward([&](DLNAPlayerListener* l) { l->OnAudioOutput(kind); });
}

// Unlike slots 18 and 19, this reserved slot is forwarded, as OnNotifyReserved.
HRESULT DLNAPlayerEventSink::Reserved6(int32_t value) {
  return Forward([&](DLNAPlayerListener* l) { l->OnNotifyReserved(value); });
}

}  // namespace dlna
