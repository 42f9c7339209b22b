#ifndef DLNA_PLAYBACK_CONTROL_FAKE_MEDIA_PLAYER_H_
#define DLNA_PLAYBACK_CONTROL_FAKE_MEDIA_PLAYER_H_

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "dlna_playback_control/null_media_player.h"
#include "engine/interfaces/com_object.h"
#include "engine/interfaces/media_player.h"

namespace dlna {

// A stand-in for the engine's player in unit tests: records the calls it gets ("Open(3)",
// "Play", "SetVolume(40)", ...), answers GetVolume and QueryMediaInfo from fields, and
// counts references (it is not deleted by its last Release, so tests can look at it afterwards).
class FakeMediaPlayer final : public ReservedMediaPlayerSlots {
 public:
  std::vector<std::string> calls() {
    std::scoped_lock lock(lock_);
    return calls_;
  }
  void ClearCalls() {
    std::scoped_lock lock(lock_);
    calls_.clear();
  }
  uint32_t refs() const { return refs_; }

  int32_t volume = 0;
  int64_t duration = 0;
  // As the engine does: Play answers S_FALSE while no item is open (before Open, after Stop).
  std::atomic<bool> refusePlayWhenClosed{false};
  // Called inside Open (a slow open).
  std::function<void()> onOpen;

  HRESULT QueryInterface(const GUID& iid, void** object) override {
    return QueryOneInterface<IMediaPlayer, kIidIMediaPlayer>(this, iid, object);
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override { return --refs_; }

  HRESULT Open(IMediaStream* stream, int32_t sequence, int32_t flags) override {
    Record("Open(" + std::to_string(sequence) + (stream ? ",stream" : ",null") + "," +
           std::to_string(flags) + ")");
    if (onOpen) {
      onOpen();
    }
    open_ = stream != nullptr;
    return stream ? S_OK : E_POINTER;
  }
  HRESULT Play() override {
    Record("Play");
    return refusePlayWhenClosed && !open_ ? S_FALSE : S_OK;
  }
  HRESULT Pause() override { return Record("Pause"); }
  HRESULT Stop() override {
    open_ = false;
    return Record("Stop");
  }
  HRESULT Seek(int64_t position) override {
    return Record("Seek(" + std::to_string(position) + ")");
  }
  HRESULT GetPosition(int64_t* position) override {
    *position = 0;
    return S_OK;
  }
  HRESULT SetVolume(int32_t v) override { return Record("SetVolume(" + std::to_string(v) + ")"); }
  int32_t GetVolume() override { return volume; }
  HRESULT SetMute(int32_t mute) override { return Record("SetMute(" + std::to_string(mute) + ")"); }
  HRESULT QueryMediaInfo(EngineMediaInfo* info) override {
    info->duration = duration;
    return S_OK;
  }

 private:
  HRESULT Record(std::string call) {
    std::scoped_lock lock(lock_);
    calls_.push_back(std::move(call));
    return S_OK;
  }

  std::mutex lock_;
  std::vector<std::string> calls_;  // Guarded by lock_.
  std::atomic<uint32_t> refs_{0};
  std::atomic<bool> open_{false};
};

}  // namespace dlna

#endif  // DLNA_PLAYBACK_CONTROL_FAKE_MEDIA_PLAYER_H_
