/*
 * Plays S16 stereo through one SDL device at a time. Writers push frames into AudioRingBuffer, and
 * SDL's callback (FillTrampoline, then Fill) drains it and applies the gain. An owner token gates
 * every device and ring operation, so a stale session's calls do nothing. When a session stops or
 * a new owner takes over, the device is paused and parked in detached_ and closed later, because
 * closing joins SDL's thread. SDL audio initialisation is counted process-wide under gSdlLock, one
 * reference per open device, and the dummy driver is only switched in when no other player holds a
 * reference.
 */
#include "engine/audio_output.h"

#include <cstring>
#include <utility>

#include "engine/engine_log.h"

namespace zmplayer {

namespace {

constexpr size_t kRingFrames = 32768;  // About 0.74 s.
// The period asked of SDL, about 23 ms at 44.1 kHz; SDL may grant another, which is kept in
// deviceFrames_.
constexpr int kDeviceFrames = 1024;

// SDL's audio subsystem is process-wide; several players share it.
std::mutex gSdlLock;
// One per successful SDL_InitSubSystem; each is matched by one ReleaseSdlAudioLocked.
int gSdlUsers = 0;
// Keeps the dummy-driver warning to one per process.
bool gFallbackAnnounced = false;

bool AcquireSdlAudioLocked() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    return false;
  }
  ++gSdlUsers;
  return true;
}

void ReleaseSdlAudioLocked() {
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (--gSdlUsers == 0) {
    // The next player tries the normal driver selection again.
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  }
}

bool IsDummyDriver() {
  const char* driver = SDL_GetCurrentAudioDriver();
  return driver && std::strcmp(driver, "dummy") == 0;
}

// Re-initialises SDL audio on the dummy driver. Only possible while nobody else uses it.
bool SwitchToDummyLocked(bool holdsReference) {
  // Switching drivers needs the subsystem fully shut down, so the caller's own reference is the
  // only one allowed: 1 user with holdsReference proceeds, while 2 users (another player playing)
  // refuse.
  if (gSdlUsers > (holdsReference ? 1 : 0)) {
    return false;
  }
  if (holdsReference) {
    ReleaseSdlAudioLocked();
  }
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
  return AcquireSdlAudioLocked();
}

}  // namespace

AudioOutput::AudioOutput() : ring_(kRingFrames) {}

// The open device is closed first, then the parked ones; each close drops its SDL reference.
AudioOutput::~AudioOutput() {
  std::scoped_lock lock(lock_);
  CloseDeviceLocked();
  CloseDetachedLocked();
}

void AudioOutput::TakeOwnership(uint64_t owner) {
  std::scoped_lock lock(lock_);
  // The previous owner's device is parked, not closed, so taking over does not wait for SDL's
  // thread; the paused device no longer reads the ring being cleared.
  DetachDeviceLocked();
  owner_ = owner;
  ClearLocked();
}

void AudioOutput::ReleaseOwnership(uint64_t owner) {
  std::scoped_lock lock(lock_);
  // A token that has already been replaced leaves the new owner's device and ring alone.
  if (owner_ != owner) {
    return;
  }
  DetachDeviceLocked();
  owner_ = 0;
  ClearLocked();
}

void AudioOutput::CloseDetachedDevices() {
  std::scoped_lock lock(lock_);
  CloseDetachedLocked();
}

AudioOutput::DeviceKind AudioOutput::EnsureDevice(uint64_t owner) {
  std::scoped_lock lock(lock_);
  if (owner_ != owner) {
    return DeviceKind::kNone;
  }
  if (device_) {
    return DeviceKind::kDevice;
  }
  // One device at a time: a stopped one still waiting for its close goes first (with SDL's disk
  // driver two devices would write into the same file).
  CloseDetachedLocked();
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = kChannels;
  want.samples = kDeviceFrames;
  want.callback = &AudioOutput::FillTrampoline;
  want.userdata = this;
  SDL_AudioSpec have{};

  // Always taken after lock_, as in CloseDeviceLocked, so the two locks cannot deadlock each
  // other.
  std::scoped_lock sdlLock(gSdlLock);
  bool initialised = AcquireSdlAudioLocked();
  if (initialised) {
    // SDL opens the device paused and converts from the wanted format itself; 0 means failure.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  }
  DeviceKind kind = DeviceKind::kDevice;
  if (!device_) {
    Log(LogLevel::kInfo, "no audio device: %s", SDL_GetError());
    // The dummy driver is tried only when it is not already the one that failed, and only if no
    // other player holds SDL audio.
    if ((!initialised || !IsDummyDriver()) && SwitchToDummyLocked(initialised)) {
      initialised = true;
      device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      if (device_) {
        kind = DeviceKind::kDummyFallback;
        if (!gFallbackAnnounced) {
          gFallbackAnnounced = true;
          Log(LogLevel::kWarning,
              "no sound server or audio device available; playing silently on SDL's dummy "
              "driver");
        }
      }
    } else if (!initialised) {
      return DeviceKind::kNone;
    }
  }
  if (!device_) {
    Log(LogLevel::kWarning, "cannot open an audio device: %s", SDL_GetError());
    // Gives back the reference this call took, so gSdlUsers stays one per open device.
    if (initialised) {
      ReleaseSdlAudioLocked();
    }
    return DeviceKind::kNone;
  }
  deviceFrames_ = have.samples;
  return kind;
}

void AudioOutput::SetPaused(uint64_t owner, bool paused) {
  std::scoped_lock lock(lock_);
  if (owner_ == owner && device_) {
    SDL_PauseAudioDevice(device_, paused ? 1 : 0);
  }
}

void AudioOutput::CloseDevice(uint64_t owner) {
  std::scoped_lock lock(lock_);
  if (owner_ == owner) {
    CloseDeviceLocked();
  }
}

size_t AudioOutput::Write(uint64_t owner, const int16_t* samples, size_t frames) {
  std::scoped_lock lock(lock_);
  if (owner_ != owner) {
    return 0;
  }
  return ring_.Write(samples, frames);
}

void AudioOutput::Flush(uint64_t owner) {
  std::scoped_lock lock(lock_);
  if (owner_ == owner) {
    ClearLocked();
  }
}

void AudioOutput::SetGain(int volume, bool mute) {
  // Q15 fixed point: volume 50 gives 50 × 32768 / 100 = 16384 (half amplitude), and 100 gives
  // 32768, the unity gain that Fill skips.
  gainQ15_ = mute ? 0 : volume * (1 << 15) / 100;
}

void AudioOutput::CloseDeviceLocked() {
  if (!device_) {
    return;
  }
  SDL_CloseAudioDevice(device_);  // Joins SDL's audio thread.
  device_ = 0;
  deviceFrames_ = 0;
  std::scoped_lock sdlLock(gSdlLock);
  ReleaseSdlAudioLocked();
}

void AudioOutput::DetachDeviceLocked() {
  if (!device_) {
    return;
  }
  // Waits for a running callback; the ring is then ours alone.
  SDL_PauseAudioDevice(device_, 1);
  detached_.push_back(device_);
  device_ = 0;
  deviceFrames_ = 0;
}

void AudioOutput::CloseDetachedLocked() {
  // std::exchange empties the list first, so each device is closed exactly once.
  for (SDL_AudioDeviceID device : std::exchange(detached_, {})) {
    SDL_CloseAudioDevice(device);  // Joins SDL's audio thread.
    std::scoped_lock sdlLock(gSdlLock);
    ReleaseSdlAudioLocked();
  }
}

void AudioOutput::ClearLocked() {
  // SDL's device lock keeps the callback out while the ring and the played count are reset
  // together.
  if (device_) {
    SDL_LockAudioDevice(device_);
  }
  ring_.Clear();
  playedFrames_ = 0;
  if (device_) {
    SDL_UnlockAudioDevice(device_);
  }
}

void SDLCALL AudioOutput::FillTrampoline(void* self, Uint8* stream, int len) {
  // SDL passes bytes; a frame is 4 bytes, so 4096 bytes are 1024 frames.
  static_cast<AudioOutput*>(self)->Fill(reinterpret_cast<int16_t*>(stream),
                                        static_cast<size_t>(len) / (kChannels * sizeof(int16_t)));
}

void AudioOutput::Fill(int16_t* out, size_t frames) {
  const size_t got = ring_.Read(out, frames);
  const int32_t gain = gainQ15_.load(std::memory_order_relaxed);
  // Sample times gain is at most 32767 × 32768, which fits in int32; the shift brings it back to
  // 16 bits.
  if (gain != (1 << 15)) {
    for (size_t i = 0; i < got * kChannels; ++i) {
      out[i] = static_cast<int16_t>((out[i] * gain) >> 15);
    }
  }
  // An underrun is padded with silence so SDL never plays stale data, and it is counted.
  if (got < frames) {
    std::memset(out + got * kChannels, 0, (frames - got) * kChannels * sizeof(int16_t));
    underruns_.fetch_add(1, std::memory_order_relaxed);
  }
  // Only real frames are counted, so silence does not advance the played position.
  playedFrames_.fetch_add(static_cast<int64_t>(got), std::memory_order_release);
  callbacks_.fetch_add(1, std::memory_order_release);
}

}  // namespace zmplayer
