/*
 * Adapts an IMediaStream to FFmpeg's AVIOContext. Init rewinds the stream and allocates a context
 * whose read and seek callbacks reach Read and Seek on this object through the static trampolines,
 * with `this` as the opaque pointer. Read retries late data with growing waits through the
 * ReadWaiter, and Seek refuses moves the stream cannot make. Both update the atomic position and
 * size counters, which other threads may read, and set the failure, interruption and refused-seek
 * flags that the session checks afterwards.
 */
#include "engine/stream_io.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "engine/engine_log.h"

namespace zmplayer {

namespace {

// Size of the buffer handed to the context; the context may swap its buffer for another, so the
// destructor frees whatever context_->buffer holds at the end rather than the original pointer.
constexpr int kBufferSize = 32 * 1024;
// Waits between reads of late data grow from the first to the last value; a download-backed
// stream already sleeps about 20 ms inside each read that finds nothing.
constexpr std::chrono::milliseconds kFirstLateWait{5};
constexpr std::chrono::milliseconds kLongestLateWait{40};

}  // namespace

StreamIo::StreamIo(IMediaStream* stream, ReadWaiter* waiter) : stream_(stream), waiter_(waiter) {}

StreamIo::~StreamIo() {
  if (context_) {
    // The buffer goes first, because avio_context_free does not release it.
    av_freep(&context_->buffer);
    avio_context_free(&context_);
  }
}

bool StreamIo::Init() {
  // position_ then takes the stream's own answer rather than assuming 0.
  if (stream_->GetPosition() != 0) {
    stream_->Seek(0, kStreamSeekSet);
  }
  position_ = stream_->GetPosition();
  RefreshSizes();
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  if (!buffer) {
    return false;
  }
  // Write flag 0 and no write callback make the context read-only.
  context_ = avio_alloc_context(buffer, kBufferSize, 0, this, &StreamIo::ReadTrampoline, nullptr,
                                &StreamIo::SeekTrampoline);
  if (!context_) {
    // When the context allocation fails, the buffer is still owned here and must be freed.
    av_free(buffer);
    return false;
  }
  return true;
}

void StreamIo::ClearErrorState() {
  interrupted_ = false;
  if (context_) {
    // FFmpeg latches these flags in the context; clearing them lets the next read call into Read
    // again instead of repeating the latched result.
    context_->eof_reached = 0;
    context_->error = 0;
  }
}

int StreamIo::ReadTrampoline(void* self, uint8_t* buffer, int size) {
  return static_cast<StreamIo*>(self)->Read(buffer, size);
}

int StreamIo::InterruptTrampoline(void* self) {
  auto* io = static_cast<StreamIo*>(self);
  // Also records the interruption, so interrupted() can tell an abort apart from a stream failure.
  if (io->waiter_->ShouldInterruptRead()) {
    io->interrupted_ = true;
    return 1;
  }
  return 0;
}

int64_t StreamIo::SeekTrampoline(void* self, int64_t offset, int whence) {
  return static_cast<StreamIo*>(self)->Seek(offset, whence);
}

void StreamIo::RefreshSizes() {
  // A negative total from the stream is stored as 0, meaning unknown.
  totalSize_ = std::max<int64_t>(stream_->GetTotalSize(), 0);
  availableEnd_ = stream_->GetAvailableEnd();
}

int StreamIo::Read(uint8_t* buffer, int size) {
  // Within one call, the waits run 5, 10, 20, 40, 40 ms and so on, doubling up to
  // kLongestLateWait.
  std::chrono::milliseconds wait = kFirstLateWait;
  while (true) {
    if (waiter_->ShouldInterruptRead()) {
      interrupted_ = true;
      return AVERROR_EXIT;
    }
    const int32_t got = stream_->Read(buffer, static_cast<uint32_t>(size));
    // A count above `size` falls through to the failure branch below, like a negative one.
    if (got > 0 && got <= size) {
      position_ += got;
      RefreshSizes();
      return got;
    }
    if (got != 0) {
      Log(LogLevel::kInfo, "stream read failed (%d) at %lld", got,
          static_cast<long long>(position_.load()));
      failed_ = true;
      return AVERROR(EIO);
    }
    // 0 is the end only when the stream says so; otherwise the data is late.
    if (stream_->IsEndOfStream()) {
      RefreshSizes();
      return AVERROR_EOF;
    }
    // Sizes are refreshed on every empty read, so observers see download progress during the
    // waits.
    ++lateReads_;
    RefreshSizes();
    // WaitForData may return early on a command; the loop then checks ShouldInterruptRead before
    // reading again.
    waiter_->WaitForData(wait);
    wait = std::min(wait * 2, kLongestLateWait);
  }
}

int64_t StreamIo::Seek(int64_t offset, int whence) {
  // Read fresh from the stream on each call, not taken from totalSize_.
  const int64_t total = std::max<int64_t>(stream_->GetTotalSize(), 0);
  if (whence & AVSEEK_SIZE) {
    // AVSEEK_SIZE asks only for the size; ENOSYS tells FFmpeg the size is unknown.
    return total > 0 ? total : AVERROR(ENOSYS);
  }
  int64_t target = 0;
  // AVSEEK_FORCE is masked off, so a forced seek is handled like a plain one.
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      target = position_ + offset;
      break;
    case SEEK_END:
      if (total == 0) {
        return AVERROR(ENOSYS);
      }
      target = total + offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (target < 0) {
    return AVERROR(EINVAL);
  }
  // A no-op seek succeeds even when the total is unknown.
  if (target == position_) {
    return target;
  }
  // The stream clamps positions to its total, so with the total unknown it cannot move.
  if (total == 0) {
    return AVERROR(ENOSYS);
  }
  const int64_t availableEnd = stream_->GetAvailableEnd();
  // Example: total 1000, available end 300, far seeks off. A target of 900 is refused and flagged,
  // while 200 goes through. Once the available end reaches the total, nothing is refused.
  if (!allowFarSeeks_ && target > availableEnd && availableEnd < total) {
    refusedFarSeek_ = true;
    return AVERROR(ENOSYS);
  }
  const int64_t landed = stream_->Seek(target, kStreamSeekSet);
  if (landed < 0) {
    return AVERROR(EIO);
  }
  // The stream may clamp the target, so position_ and FFmpeg both get the position the stream
  // actually landed on.
  position_ = landed;
  RefreshSizes();
  return landed;
}

}  // namespace zmplayer
