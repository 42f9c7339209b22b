#include "engine/audio_ring_buffer.h"

#include <numeric>
#include <vector>

#include <gtest/gtest.h>

namespace zmplayer {
namespace {

TEST(AudioRingBufferTest, KeepsOrderAcrossTheWrapAndStopsWhenFull) {
  AudioRingBuffer ring(6);  // Rounded up to 8 frames.
  ASSERT_EQ(ring.capacity(), 8u);
  std::vector<int16_t> in(2 * 20);
  std::iota(in.begin(), in.end(), 0);
  std::vector<int16_t> out;
  size_t written = 0;
  // Writes of 5 and reads of 3 frames walk the indices around the ring several times.
  while (out.size() < in.size()) {
    written += ring.Write(in.data() + 2 * written, std::min<size_t>(5, 20 - written));
    EXPECT_LE(ring.QueuedFrames(), 8u);
    int16_t chunk[6];
    const size_t got = ring.Read(chunk, 3);
    out.insert(out.end(), chunk, chunk + 2 * got);
  }
  EXPECT_EQ(out, in);

  EXPECT_EQ(ring.Write(in.data(), 20), 8u);
  EXPECT_EQ(ring.Write(in.data(), 1), 0u);
  ring.Clear();
  EXPECT_EQ(ring.QueuedFrames(), 0u);
  int16_t frame[2];
  EXPECT_EQ(ring.Read(frame, 1), 0u);
}

}  // namespace
}  // namespace zmplayer
