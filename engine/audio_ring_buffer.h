// Single-producer, single-consumer ring of interleaved S16 stereo frames. The producer is
// the decode thread, the consumer the SDL audio callback; neither blocks, allocates or locks.
// Clear() needs both sides stopped (the caller holds the producer lock and SDL's device lock).

#ifndef ENGINE_AUDIO_RING_BUFFER_H_
#define ENGINE_AUDIO_RING_BUFFER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zmplayer {

class AudioRingBuffer {
 public:
  static constexpr int kChannels = 2;

  // `capacityFrames` is rounded up to a power of two.
  explicit AudioRingBuffer(size_t capacityFrames);
  AudioRingBuffer(const AudioRingBuffer&) = delete;
  AudioRingBuffer& operator=(const AudioRingBuffer&) = delete;

  // Producer: copies up to `frames` frames; returns how many fitted.
  size_t Write(const int16_t* samples, size_t frames);
  // Consumer: copies up to `frames` frames out; returns how many there were.
  size_t Read(int16_t* samples, size_t frames);

  size_t QueuedFrames() const;
  size_t capacity() const { return capacity_; }
  void Clear();

 private:
  const size_t capacity_;
  const size_t mask_;
  std::unique_ptr<int16_t[]> samples_;
  // Monotonic frame counters; their difference is the fill level.
  std::atomic<uint64_t> writeCount_{0};
  std::atomic<uint64_t> readCount_{0};
};

}  // namespace zmplayer

#endif  // ENGINE_AUDIO_RING_BUFFER_H_
