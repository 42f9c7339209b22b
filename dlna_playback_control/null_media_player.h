#ifndef DLNA_PLAYBACK_CONTROL_NULL_MEDIA_PLAYER_H_
#define DLNA_PLAYBACK_CONTROL_NULL_MEDIA_PLAYER_H_

#include <atomic>

#include "engine/interfaces/media_player.h"

namespace dlna {

// The placeholder player used while no engine is loaded (before the first play, when the engine
// library is missing or broken, and after it has been unloaded): every operation does nothing
// and succeeds, queries answer 0, the reserved slots 18 and 19 answer E_FAIL. Any thread.
class NullMediaPlayer final : public IMediaPlayer {
 public:
  // A new player holding one reference for the caller.
  static IMediaPlayer* Create();

  HRESULT QueryInterface(const GUID& iid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  HRESULT Open(IMediaStream* stream, int32_t sequence, int32_t flags) override;
  HRESULT Reserved4() override;
  HRESULT Reserved5() override;
  HRESULT Play() override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT Seek(int64_t position) override;
  HRESULT GetPosition(int64_t* position) override;
  HRESULT SetVolume(int32_t volume) override;
  int32_t GetVolume() override;
  HRESULT SetMute(int32_t mute) override;
  HRESULT Reserved14() override;
  HRESULT Reserved15() override;
  HRESULT Reserved16() override;
  HRESULT QueryMediaInfo(EngineMediaInfo* info) override;
  HRESULT Reserved18() override;
  HRESULT Reserved19() override;
  HRESULT Reserved20() override;
  HRESULT Reserved21() override;
  HRESULT Reserved22() override;
  HRESULT Reserved23() override;
  HRESULT Reserved24() override;
  HRESULT Reserved25() override;
  HRESULT Reserved26() override;

 private:
  NullMediaPlayer() = default;
  ~NullMediaPlayer() = default;

  std::atomic<uint32_t> refs_{1};
};

}  // namespace dlna

#endif  // DLNA_PLAYBACK_CONTROL_NULL_MEDIA_PLAYER_H_
