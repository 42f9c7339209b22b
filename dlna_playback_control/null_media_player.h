#ifndef DLNA_PLAYBACK_CONTROL_NULL_MEDIA_PLAYER_H_
#define DLNA_PLAYBACK_CONTROL_NULL_MEDIA_PLAYER_H_

#include "engine/interfaces/com_object.h"
#include "engine/interfaces/media_player.h"

namespace dlna {

// The engine player's reserved slots, answered as the engine does: 18 and 19 E_FAIL, the others
// S_OK. Stand-ins for the player take them from here.
class ReservedMediaPlayerSlots : public IMediaPlayer {
 public:
  HRESULT Reserved4() override { return S_OK; }
  HRESULT Reserved5() override { return S_OK; }
  HRESULT Reserved14() override { return S_OK; }
  HRESULT Reserved15() override { return S_OK; }
  HRESULT Reserved16() override { return S_OK; }
  HRESULT Reserved18() override { return E_FAIL; }
  HRESULT Reserved19() override { return E_FAIL; }
  HRESULT Reserved20() override { return S_OK; }
  HRESULT Reserved21() override { return S_OK; }
  HRESULT Reserved22() override { return S_OK; }
  HRESULT Reserved23() override { return S_OK; }
  HRESULT Reserved24() override { return S_OK; }
  HRESULT Reserved25() override { return S_OK; }
  HRESULT Reserved26() override { return S_OK; }

 protected:
  ~ReservedMediaPlayerSlots() = default;
};

// The placeholder player used while no engine is loaded (before the first play, when the engine
// library is missing or broken, and after it has been unloaded): every operation does nothing
// and succeeds, queries answer 0, the reserved slots 18 and 19 answer E_FAIL. Any thread.
class NullMediaPlayer final
    : public ComObject<NullMediaPlayer, IMediaPlayer, kIidIMediaPlayer, ReservedMediaPlayerSlots> {
 public:
  // A new player holding one reference for the caller.
  static IMediaPlayer* Create() { return new NullMediaPlayer; }

  HRESULT Open(IMediaStream*, int32_t, int32_t) override { return S_OK; }
  HRESULT Play() override { return S_OK; }
  HRESULT Pause() override { return S_OK; }
  HRESULT Stop() override { return S_OK; }
  HRESULT Seek(int64_t) override { return S_OK; }
  HRESULT GetPosition(int64_t* position) override {
    if (position != nullptr) {
      *position = 0;
    }
    return S_OK;
  }
  HRESULT SetVolume(int32_t) override { return S_OK; }
  int32_t GetVolume() override { return 0; }
  HRESULT SetMute(int32_t) override { return S_OK; }
  // The caller's record stays zeroed: duration 0.
  HRESULT QueryMediaInfo(EngineMediaInfo*) override { return S_OK; }

 private:
  friend ComObject;
  NullMediaPlayer() = default;
  ~NullMediaPlayer() = default;
};

}  // namespace dlna

#endif  // DLNA_PLAYBACK_CONTROL_NULL_MEDIA_PLAYER_H_
