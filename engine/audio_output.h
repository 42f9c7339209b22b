// SDL2 audio output: one device playing S16 stereo at 44.1 kHz, fed through a lock-free ring
// that the SDL callback drains. Volume and mute are applied in the callback, so they act at
// once on what is already queued.
//
// One AudioOutput belongs to a Player. Playback sessions take ownership with a token; writes
// and flushes carry the token, so a session that is being torn down can never feed the ring of
// its successor. All methods may be called from any engine thread; the SDL callback only
// touches the ring and atomics.
//
// Driver choice: SDL's normal selection (SDL_AUDIODRIVER is honoured). When no device can be
// opened that way, SDL is re-initialised with the "dummy" driver and a message says so once
// per process.

#ifndef ENGINE_AUDIO_OUTPUT_H_
#define ENGINE_AUDIO_OUTPUT_H_

#include <SDL2/SDL.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/audio_ring_buffer.h"

namespace zmplayer {

class AudioOutput {
 public:
  static constexpr int kSampleRate = 44100;
  static constexpr int kChannels = AudioRingBuffer::kChannels;

  enum class DeviceKind { kNone, kDevice, kDummyFallback };

  AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;
  // Closes the device (joining SDL's audio thread) and drops SDL audio if last.
  ~AudioOutput();

  // Makes `owner` (non-zero) the only writer, closes any device a previous owner left open and
  // empties the ring.
  void TakeOwnership(uint64_t owner);
  // If `owner` still owns the output: stops the device at once (no more callbacks) and empties
  // the ring. The device is closed later, by CloseDetachedDevices() or before the next device
  // opens: closing joins SDL's audio thread, which can take a device period (tens of ms), and a
  // Stop must not wait for that.
  void ReleaseOwnership(uint64_t owner);
  // Closes the devices that ReleaseOwnership() or TakeOwnership() stopped. Any thread.
  void CloseDetachedDevices();

  // Opens the device if needed (starting paused). Returns what was opened, kNone on failure.
  DeviceKind EnsureDevice(uint64_t owner);
  void SetPaused(uint64_t owner, bool paused);
  // Closes the device but keeps ownership and the ring (playback may start again).
  void CloseDevice(uint64_t owner);
  // Copies up to `frames` frames into the ring; 0 when full or when `owner` lost ownership.
  size_t Write(uint64_t owner, const int16_t* samples, size_t frames);
  // Empties the ring and restarts the played-frame count (after a seek).
  void Flush(uint64_t owner);

  // Gain for the callback: volume 0-100, linear; mute silences.
  void SetGain(int volume, bool mute);

  int64_t PlayedFrames() const { return playedFrames_.load(std::memory_order_acquire); }
  size_t QueuedFrames() const { return ring_.QueuedFrames(); }
  size_t CapacityFrames() const { return ring_.capacity(); }
  uint64_t CallbackCount() const { return callbacks_.load(std::memory_order_acquire); }
  uint32_t Underruns() const { return underruns_.load(std::memory_order_acquire); }
  // Frames SDL asks for per callback (0 while closed).
  int DeviceBufferFrames() const { return deviceFrames_.load(std::memory_order_acquire); }

 private:
  static void SDLCALL FillTrampoline(void* self, Uint8* stream, int len);
  void Fill(int16_t* out, size_t frames);
  void CloseDeviceLocked();
  // Pauses the device (SDL then calls back no more) and keeps it for a later close.
  void DetachDeviceLocked();
  void CloseDetachedLocked();
  void ClearLocked();

  AudioRingBuffer ring_;
  std::atomic<int32_t> gainQ15_{1 << 15};
  std::atomic<int64_t> playedFrames_{0};
  std::atomic<uint64_t> callbacks_{0};
  std::atomic<uint32_t> underruns_{0};
  std::atomic<int> deviceFrames_{0};

  // Guards the device id and ownership. Held while calling SDL's device functions (open, close,
  // pause, lock); the callback never takes it, so this cannot deadlock with SDL's own lock.
  std::mutex lock_;
  SDL_AudioDeviceID device_ = 0;
  std::vector<SDL_AudioDeviceID> detached_;  // Paused, not yet closed.
  uint64_t owner_ = 0;
};

}  // namespace zmplayer

#endif  // ENGINE_AUDIO_OUTPUT_H_
