/*
 * Keeps interleaved stereo frames in an array whose size is a power of two, so a frame counter
 * masked with capacity − 1 gives its slot. The two counters only grow, and their difference is the
 * fill level. Write and Read copy in at most two runs around the array's end, and each publishes
 * its counter with a release store that the other side reads with acquire, so the copied samples
 * are visible before the count changes.
 */
#include "engine/audio_ring_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zmplayer {

// Capacity is at least 2 and rounded up to a power of two, e.g. 6 gives 8 with mask 7; the samples
// start zeroed.
AudioRingBuffer::AudioRingBuffer(size_t capacityFrames)
    : capacity_(std::bit_ceil(std::max<size_t>(capacityFrames, 2))),
      mask_(capacity_ - 1),
      samples_(new int16_t[capacity_ * kChannels]()) {}

size_t AudioRingBuffer::Write(const int16_t* samples, size_t frames) {
  const uint64_t write = writeCount_.load(std::memory_order_relaxed);
  const uint64_t read = readCount_.load(std::memory_order_acquire);
  // Free space is capacity minus fill; anything beyond it is not copied.
  const size_t count = std::min<size_t>(frames, capacity_ - (write - read));
  size_t done = 0;
  while (done < count) {
    const size_t at = (write + done) & mask_;
    // A run stops at the array's end and the next starts at slot 0, e.g. capacity 8, slot 6 and 5
    // frames copy 2 and then 3.
    const size_t run = std::min(count - done, capacity_ - at);
    std::memcpy(&samples_[at * kChannels], samples + done * kChannels,
                run * kChannels * sizeof(int16_t));
    done += run;
  }
  // The release store makes the copied samples visible to Read's acquire load before the frames
  // are counted.
  writeCount_.store(write + count, std::memory_order_release);
  return count;
}

size_t AudioRingBuffer::Read(int16_t* samples, size_t frames) {
  const uint64_t read = readCount_.load(std::memory_order_relaxed);
  const uint64_t write = writeCount_.load(std::memory_order_acquire);
  const size_t count = std::min<size_t>(frames, write - read);
  size_t done = 0;
  while (done < count) {
    const size_t at = (read + done) & mask_;
    const size_t run = std::min(count - done, capacity_ - at);
    std::memcpy(samples + done * kChannels, &samples_[at * kChannels],
                run * kChannels * sizeof(int16_t));
    done += run;
  }
  // Hands the space back to the producer only after the copy is done.
  readCount_.store(read + count, std::memory_order_release);
  return count;
}

size_t AudioRingBuffer::QueuedFrames() const {
  return writeCount_.load(std::memory_order_acquire) - readCount_.load(std::memory_order_acquire);
}

void AudioRingBuffer::Clear() {
  // Moving the read counter up to the write counter discards everything queued without touching
  // the samples.
  readCount_.store(writeCount_.load(std::memory_order_acquire), std::memory_order_release);
}

}  // namespace zmplayer
