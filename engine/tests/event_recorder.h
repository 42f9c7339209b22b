// Records the player's events and notifications for tests, and lets a test wait for them.

#ifndef ENGINE_TESTS_EVENT_RECORDER_H_
#define ENGINE_TESTS_EVENT_RECORDER_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/interfaces/com_object.h"
#include "engine/interfaces/media_player.h"

namespace zmplayer::testing {

// Event slot numbers of IMediaPlayerEvents, plus 100 + slot for IMediaPlayerNotify.
enum EventSlot : int {
  // The gap at 18 and 19 matches Reserved18 and Reserved19 below, which record nothing.
  kStarted = 3,
  kOpened = 4,
  kPaused = 5,
  kPlaying = 6,
  kStopped = 7,
  kEnded = 8,
  kSeeked = 9,
  kError = 10,
  kBuffering = 11,
  kDownloadProgress = 12,
  kPosition = 13,
  kDuration = 14,
  kAudioFormat = 15,
  kUnderrun = 16,
  kClosed = 17,
  kVolume = 20,
  kMute = 21,
  // OnEngineMessage is 103 under the 100-plus rule; Reserved6 records nothing.
  kNotifyMessage = 103,
  kNotifyQueue = 104,
  kNotifyAudioOutput = 105,
};

// One callback: `a` and `b` hold its first two recorded arguments widened to 64 bits (0 when the
// callback passes fewer), and `at` holds its steady-clock arrival time.
struct RecordedEvent {
  int slot = 0;
  int64_t a = 0;
  int64_t b = 0;
  std::chrono::steady_clock::time_point at;
};

// A single reference-counted object serves as the events sink and, through the second base, as the
// notify sink.
class EventRecorder final : public ComObject<EventRecorder, IMediaPlayerEvents, kIidIUnknown>,
                            public IMediaPlayerNotify {
 public:
  EventRecorder() = default;  // One reference, the test's.
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

  // Returns a copy taken under the lock, so the caller can scan it while events keep arriving.
  std::vector<RecordedEvent> Events() const;
  // Slots of the events that change or describe the play state, in order.
  std::vector<int> StateSlots() const;
  // Counts under the lock, as of the moment of the call.
  size_t Count(int slot) const;
  // Waits until `count` events of `slot` arrived; false on timeout.
  bool WaitFor(int slot, size_t count = 1, std::chrono::milliseconds timeout = kTimeout);
  // Waits until the last position reported reaches `position` (100 ns); false on timeout.
  bool WaitForPosition(int64_t position, std::chrono::milliseconds timeout = kTimeout);
  // Newest event of `slot`: its `a`, or its `b` when `second` is true.
  int64_t LastValue(int slot, bool second = false) const;
  // The fixture checks this at teardown to see whether the engine let go of the sink.
  uint32_t refCount() const { return RefCount(); }

  // Default for every wait: 15 s.
  static constexpr std::chrono::milliseconds kTimeout{15000};

  // IUnknown, shared by the two interfaces.
  HRESULT QueryInterface(const GUID& iid, void** object) override {
    // Both interfaces forward to ComObject, so AddRef and Release through either one change the
    // same count.
    return ComObject::QueryInterface(iid, object);
  }
  uint32_t AddRef() override { return ComObject::AddRef(); }
  uint32_t Release() override { return ComObject::Release(); }

  // IMediaPlayerEvents.
  HRESULT OnStarted(int32_t seq) override { return Add(kStarted, seq); }
  HRESULT OnOpened(int32_t seq) override { return Add(kOpened, seq); }
  HRESULT OnPaused(int32_t seq) override { return Add(kPaused, seq); }
  HRESULT OnPlaying(int32_t seq) override { return Add(kPlaying, seq); }
  HRESULT OnStopped(int32_t seq) override { return Add(kStopped, seq); }
  HRESULT OnEnded(int32_t seq) override { return Add(kEnded, seq); }
  HRESULT OnSeeked(int32_t seq) override { return Add(kSeeked, seq); }
  HRESULT OnError(int32_t seq) override { return Add(kError, seq); }
  // Buffering keeps the percent in `a` and the milliseconds in `b`.
  HRESULT OnBuffering(int32_t percent, int32_t ms) override { return Add(kBuffering, percent, ms); }
  HRESULT OnDownloadProgress(int32_t percent) override { return Add(kDownloadProgress, percent); }
  // Keeps the sequence number in `a` and the position in `b`; this `b` is what WaitForPosition and
  // LastValue(kPosition, true) read.
  HRESULT OnPosition(int32_t seq, int64_t position) override {
    return Add(kPosition, seq, position);
  }
  HRESULT OnDuration(int32_t seq, int64_t duration) override {
    return Add(kDuration, seq, duration);
  }
  // The third argument is dropped.
  HRESULT OnAudioFormat(int32_t rate, int32_t channels, int32_t) override {
    return Add(kAudioFormat, rate, channels);
  }
  // Carries no data, so `a` and `b` stay 0.
  HRESULT OnUnderrun() override { return Add(kUnderrun); }
  HRESULT OnClosed(int32_t seq) override { return Add(kClosed, seq); }
  // The reserved and volume-state callbacks answer S_OK without recording.
  HRESULT Reserved18(int32_t, int32_t, int32_t) override { return S_OK; }
  HRESULT Reserved19(int32_t, int32_t, int32_t) override { return S_OK; }
  HRESULT OnVolumeChanged(int32_t volume) override { return Add(kVolume, volume); }
  HRESULT OnMuteChanged(int32_t mute) override { return Add(kMute, mute); }
  HRESULT OnVolumeState(int32_t, int32_t) override { return S_OK; }

  // IMediaPlayerNotify.
  HRESULT OnEngineMessage(int32_t code, int32_t value) override {
    return Add(kNotifyMessage, code, value);
  }
  // The last two queue values are dropped.
  HRESULT OnQueueStatus(int32_t queuedMs, int32_t bufferedMs, int32_t, int32_t) override {
    return Add(kNotifyQueue, queuedMs, bufferedMs);
  }
  HRESULT OnAudioOutput(int32_t kind) override { return Add(kNotifyAudioOutput, kind); }
  HRESULT Reserved6(int32_t) override { return S_OK; }

 private:
  friend ComObject;
  // Private, so the object ends only through Release; ComObject is a friend for that reason.
  ~EventRecorder() = default;
  HRESULT Add(int slot, int64_t a = 0, int64_t b = 0);
  bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  // Mutable, so the const queries can lock it.
  mutable std::mutex lock_;
  // Notified after each Add; WaitUntil sleeps on it.
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;  // Guarded by lock_.
};

}  // namespace zmplayer::testing

#endif  // ENGINE_TESTS_EVENT_RECORDER_H_
