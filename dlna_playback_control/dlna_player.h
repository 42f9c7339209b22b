#ifndef DLNA_PLAYBACK_CONTROL_DLNA_PLAYER_H_
#define DLNA_PLAYBACK_CONTROL_DLNA_PLAYER_H_

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/media_time.h"
#include "dlna_playback_control/dlna_player_listener.h"
#include "engine/interfaces/com_ptr.h"
#include "engine/interfaces/media_player.h"

namespace dlna {

class DLNAPlayerEventSink;

enum class PlayState : int32_t {
  kPlaying = 0,
  kPaused = 1,
  kStopped = 2,
};

// Holds the engine's player (a NullMediaPlayer until the engine loads and again after it is
// unloaded, never null), the event sink the engine reports to, the play state and the last
// reported position, and hands the engine's events on to one listener (the main window).
// A process-wide lazy singleton, destroyed by the at-exit manager after PlayerEngineLibrary.
//
// Threads: every method may be called from any thread. The engine pointer is swapped under a
// lock and each call holds its own reference, so a swap never pulls the player from under a
// running call. Listener calls run under the listener lock: once SetListener() returns, the old
// listener is no longer called.
class DLNAPlayer {
 public:
  static DLNAPlayer* GetInstance();

  DLNAPlayer();
  ~DLNAPlayer();
  DLNAPlayer(const DLNAPlayer&) = delete;
  DLNAPlayer& operator=(const DLNAPlayer&) = delete;

  // The current engine player, with a reference for the caller.
  ComPtr<IMediaPlayer> engine();
  // Installs `player` (adding a reference), or a fresh NullMediaPlayer when null; the previous
  // player is released outside the lock. A new engine first gets the volume and mute set so far:
  // the engine loads at the first play, and what the user chose before must hold.
  void SetEngine(IMediaPlayer* player);
  DLNAPlayerEventSink* sink() const { return sink_; }

  // Not owned; the listener outlives its registration.
  void SetListener(DLNAPlayerListener* listener);

  PlayState state() const { return state_.load(std::memory_order_acquire); }
  void SetState(PlayState state) { state_.store(state, std::memory_order_release); }
  // Nothing sets it; kept for the renderer's IsMute(), which therefore answers false.
  bool flag() const { return flag_; }
  base::MediaTime lastPosition() const { return lastPosition_.load(std::memory_order_acquire); }
  void SetLastPosition(base::MediaTime position) {
    lastPosition_.store(position, std::memory_order_release);
  }

  // Engine Stop.
  void Stop();
  // The engine's media duration in 100 ns units (0 while unknown).
  base::MediaTime GetDuration();
  // Clamps to 0..100, engine SetVolume, then the listener's volume slot with the clamped value.
  void SetVolume(int32_t volume);
  // Engine SetMute, then the listener's mute slot.
  void SetMute(int32_t mute);
  // The last volume (0..100, at first the engine's 100) and mute set, engine loaded or not.
  int32_t volume() const { return volume_.load(std::memory_order_acquire); }
  int32_t mute() const { return mute_.load(std::memory_order_acquire); }

  // Calls f(listener) under the listener lock if there is a listener.
  template <class F>
  void NotifyListener(F&& f) {
    std::scoped_lock lock(listenerLock_);
    if (listener_) {
      f(listener_);
    }
  }

 private:
  DLNAPlayerEventSink* sink_;  // One reference held.

  std::mutex engineLock_;
  ComPtr<IMediaPlayer> engine_;  // Guarded by engineLock_; never null.

  // Recursive: a listener may call SetVolume/SetMute, which notify it again.
  std::recursive_mutex listenerLock_;
  DLNAPlayerListener* listener_ = nullptr;  // Guarded by listenerLock_.

  std::atomic<PlayState> state_{PlayState::kStopped};
  const bool flag_ = false;
  std::atomic<base::MediaTime> lastPosition_{0};
  std::atomic<int32_t> volume_{100};
  std::atomic<int32_t> mute_{0};
};

}  // namespace dlna

#endif  // DLNA_PLAYBACK_CONTROL_DLNA_PLAYER_H_
