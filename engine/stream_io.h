// An AVIOContext over an IMediaStream. The stream answers 0 while data is late; FFmpeg must
// never see that (it would take it for a short end, or latch EAGAIN and spin), so the read
// callback waits and retries itself, and answers AVERROR_EOF only when the stream says it is at
// its end, AVERROR(EIO) when the stream fails, and AVERROR_EXIT when the waiter asks it to
// give up (a Stop, a new Open or a pending seek).
//
// Lives on a playback session's decode thread; the counters may be read from any thread.

#ifndef ENGINE_STREAM_IO_H_
#define ENGINE_STREAM_IO_H_

#include <atomic>
#include <chrono>
#include <cstdint>

#include "engine/interfaces/media_stream.h"

struct AVIOContext;

namespace zmplayer {

// Implemented by the owner of the decode thread.
class ReadWaiter {
 public:
  // True when a read that is waiting for data, or about to, should give up.
  virtual bool ShouldInterruptRead() = 0;
  // Sleeps up to `delay`, returning early when a command arrives.
  virtual void WaitForData(std::chrono::milliseconds delay) = 0;

 protected:
  ~ReadWaiter() = default;
};

class StreamIo {
 public:
  // Both are borrowed; the session keeps them alive for the StreamIo's lifetime.
  StreamIo(IMediaStream* stream, ReadWaiter* waiter);
  StreamIo(const StreamIo&) = delete;
  StreamIo& operator=(const StreamIo&) = delete;
  ~StreamIo();

  // Rewinds the stream to 0 and allocates the context. False on allocation failure.
  bool Init();
  AVIOContext* context() const { return context_; }

  // After a read was interrupted, lets FFmpeg read again (it latches errors in the context).
  void ClearErrorState();

  // While opening, demuxers seek to the tail for optional tags or a duration. On a stream that
  // is still downloading that would stall the open (or restart the download twice), so such
  // seeks are refused until this is allowed; demuxers that cannot open without them fail, and
  // the session opens again with far seeks allowed.
  void AllowFarSeeks(bool allow) { allowFarSeeks_ = allow; }
  bool refusedFarSeek() const { return refusedFarSeek_; }

  bool failed() const { return failed_; }
  bool interrupted() const { return interrupted_; }
  int64_t position() const { return position_; }
  // Stream sizes as last seen by the decode thread; 0 when unknown.
  int64_t totalSize() const { return totalSize_; }
  int64_t availableEnd() const { return availableEnd_; }
  // Reads that found late data (each followed by a wait).
  uint32_t lateReads() const { return lateReads_; }

 private:
  // FFmpeg's interrupt callback: non-zero when blocking work should stop.
 public:
  static int InterruptTrampoline(void* self);

 private:
  static int ReadTrampoline(void* self, uint8_t* buffer, int size);
  static int64_t SeekTrampoline(void* self, int64_t offset, int whence);
  int Read(uint8_t* buffer, int size);
  int64_t Seek(int64_t offset, int whence);
  void RefreshSizes();

  IMediaStream* const stream_;
  ReadWaiter* const waiter_;
  AVIOContext* context_ = nullptr;
  bool allowFarSeeks_ = true;
  bool refusedFarSeek_ = false;

  std::atomic<bool> failed_{false};
  std::atomic<bool> interrupted_{false};
  std::atomic<int64_t> position_{0};
  std::atomic<int64_t> totalSize_{0};
  std::atomic<int64_t> availableEnd_{0};
  std::atomic<uint32_t> lateReads_{0};
};

}  // namespace zmplayer

#endif  // ENGINE_STREAM_IO_H_
