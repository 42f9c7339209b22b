#ifndef DLNA_PLAYBACK_CONTROL_DLNA_PLAYER_EVENT_SINK_H_
#define DLNA_PLAYBACK_CONTROL_DLNA_PLAYER_EVENT_SINK_H_

#include <atomic>

#include "engine/interfaces/com_object.h"
#include "engine/interfaces/media_player.h"

namespace dlna {

class DLNAPlayer;

// The program's side of the engine's callbacks: one reference-counted object exposing the event,
// host and notification interfaces, all three sharing one count. QueryInterface answers IUnknown
// only. Events update the DLNAPlayer (state, position) and go on to its listener:
//   events 3-17 -> listener slots 1-15 (5: paused, 6: playing, 7: stopped set the state first;
//   13 stores the position), 20 and 21 -> 16 and 17, 22 -> 16 with its volume,
//   notifications 3-6 -> listener slots 20-23; 18 and 19 are ignored.
//
// Threads: the engine calls it on its own threads. The player pointer is cleared by the player's
// destructor (DetachPlayer) and read atomically, so a late event finds no player.
class DLNAPlayerEventSink final
    : public ComObject<DLNAPlayerEventSink, IMediaPlayerEvents, kIidIUnknown>,
      public IMediaPlayerHost,
      public IMediaPlayerNotify {
 public:
  // A new sink holding one reference for the caller.
  static DLNAPlayerEventSink* Create(DLNAPlayer* player);

  void DetachPlayer();

  IMediaPlayerEvents* AsEvents() { return this; }
  IMediaPlayerHost* AsHost() { return this; }
  IMediaPlayerNotify* AsNotify() { return this; }

  // IUnknown, shared by the three interfaces.
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    return ComObject::QueryInterface(iid, object);
  }
  uint32_t AddRef() override { return ComObject::AddRef(); }
  uint32_t Release() override { return ComObject::Release(); }

  // IMediaPlayerEvents
  HRESULT OnStarted(int32_t sequence) override;
  HRESULT OnOpened(int32_t sequence) override;
  HRESULT OnPaused(int32_t sequence) override;
  HRESULT OnPlaying(int32_t sequence) override;
  HRESULT OnStopped(int32_t sequence) override;
  HRESULT OnEnded(int32_t sequence) override;
  HRESULT OnSeeked(int32_t sequence) override;
  HRESULT OnError(int32_t sequence) override;
  HRESULT OnBuffering(int32_t percent, int32_t bufferedMs) override;
  HRESULT OnDownloadProgress(int32_t percent) override;
  HRESULT OnPosition(int32_t sequence, int64_t position) override;
  HRESULT OnDuration(int32_t sequence, int64_t duration) override;
  HRESULT OnAudioFormat(int32_t sampleRate, int32_t channels, int32_t kbps) override;
  HRESULT OnUnderrun() override;
  HRESULT OnClosed(int32_t sequence) override;
  HRESULT Reserved18(int32_t a, int32_t b, int32_t c) override;
  HRESULT Reserved19(int32_t a, int32_t b, int32_t c) override;
  HRESULT OnVolumeChanged(int32_t volume) override;
  HRESULT OnMuteChanged(int32_t mute) override;
  HRESULT OnVolumeState(int32_t volume, int32_t mute) override;

  // IMediaPlayerHost
  int32_t GetHostFlags() override;

  // IMediaPlayerNotify
  HRESULT OnEngineMessage(int32_t code, int32_t value) override;
  HRESULT OnQueueStatus(int32_t queuedMs,
                        int32_t bufferedMs,
                        int32_t underruns,
                        int32_t lateReads) override;
  HRESULT OnAudioOutput(int32_t kind) override;
  HRESULT Reserved6(int32_t value) override;

 private:
  friend ComObject;
  explicit DLNAPlayerEventSink(DLNAPlayer* player);
  ~DLNAPlayerEventSink() = default;

  template <class F>
  HRESULT Forward(F&& f);

  std::atomic<DLNAPlayer*> player_;  // Owns a reference to the sink; outlives it or detaches.
};

}  // namespace dlna

#endif  // DLNA_PLAYBACK_CONTROL_DLNA_PLAYER_EVENT_SINK_H_
