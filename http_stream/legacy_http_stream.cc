/*
 * Serves the engine's reads and seeks from a temp file that the download manager fills, turning
 * absolute media positions into file offsets by subtracting the start offset. The manager drives
 * the state: OpenGrowing() or OpenComplete() opens the file, UpdateProgress() and the setters
 * publish sizes, Reset() and SetStartOffset() point it at a restarted transfer, and Close() clears
 * it. Read() loops over ReadPiece(), which takes the lock once per piece, so manager updates can
 * land between pieces. Seek() computes a clamped target under the lock and, when it lies far from
 * the downloaded window, calls the manager's RestartForSeek() after releasing it.
 */
#include "http_stream/legacy_http_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <thread>
#include <utility>

#include "base/trace.h"
#include "http_stream/http_stream_download_manager.h"

namespace http_stream {

namespace {

constexpr int32_t kCapabilities = kStreamCanSeek | kStreamMayGrow;
// A successful piece traces and resets the count of empty reads once more than this many have
// piled up.
constexpr int32_t kTestFlagTraceThreshold = 10;

// On overflow the result clamps in the direction of b: a = max - 10, b = 20 gives max.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return sum;
}

// On overflow the result clamps opposite to b: a negative b that overflows gives max, a positive
// one gives min.
int64_t SaturatingSub(int64_t a, int64_t b) {
  int64_t diff = 0;
  if (__builtin_sub_overflow(a, b, &diff)) {
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return diff;
}

}  // namespace

LegacyHTTPStream::LegacyHTTPStream(const base::MD5Digest& hash,
                                   std::string path,
                                   std::string url,
                                   int64_t startOffset,
                                   std::weak_ptr<HttpStreamDownloadManager> manager)
    : manager_(std::move(manager)),
      hash_(hash),
      path_(std::move(path)),
      url_(std::move(url)),
      startOffset_(startOffset) {}

LegacyHTTPStream::~LegacyHTTPStream() {
  // Taken so that closing the descriptor does not race a manager call still holding it.
  std::scoped_lock lock(lock_);
  CloseFileLocked();
}

int32_t LegacyHTTPStream::Read(void* buffer, uint32_t size) {
  {
    std::scoped_lock lock(lock_);
    if (fd_ < 0) {
      // A transfer that failed before its file existed: nothing will ever arrive.
      return failed() ? -1 : 0;
    }
    if (total_ > 0 && position_.load(std::memory_order_relaxed) >= total_) {
      return 0;  // The end: nothing is late.
    }
  }
  // Keeps the running byte count within the int32_t return type.
  size = std::min<uint32_t>(size, std::numeric_limits<int32_t>::max());
  char* cursor = static_cast<char*>(buffer);
  int32_t total = 0;
  int32_t piece = 0;
  do {
    piece = ReadPiece(&cursor, &size);
    if (piece < 0) {
      break;
    }
    if (piece == 0) {
      // A zero piece sleeps once and then ends the loop, even when earlier pieces already
      // delivered bytes.
      std::this_thread::sleep_for(std::chrono::milliseconds(kLateDataSleepMs));
    }
    total += piece;
  } while (piece > 0 && size > 0);
  // Bytes read if any; otherwise the last piece's 0 (not there yet) or -1 (failure).
  return total > 0 ? total : piece;
}

int32_t LegacyHTTPStream::ReadPiece(char** buffer, uint32_t* size) {
  std::scoped_lock lock(lock_);
  const int64_t position = position_.load(std::memory_order_relaxed);
  // Data outside the downloaded window is final only after a failure; until then the caller
  // retries.
  if (!InRangeLocked(position)) {
    if (failed()) {
      return -1;
    }
    testFlag_.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  int32_t late = testFlag_.load(std::memory_order_relaxed);
  if (late > kTestFlagTraceThreshold) {
    base::TraceF("int LegacyHTTPStream::ReadPiece(){ testFlag_(%d) }\r\n", late);
    testFlag_.store(0, std::memory_order_relaxed);
  }
  // File offset of the position: start offset 1000, downloaded 500, position 1200 gives offset 200
  // and at most 300 bytes.
  const int64_t offset = position - startOffset_;
  const int64_t count = std::min<int64_t>(downloaded_ - offset, *size);
  if (count <= 0) {
    return 0;
  }
  if (fd_ < 0) {
    return -1;
  }
  ssize_t read = -1;
  do {
    // pread may return fewer bytes than asked; only what was read advances buffer, size and
    // position.
    read = pread(fd_, *buffer, static_cast<size_t>(count), static_cast<off_t>(offset));
  } while (read < 0 && errno == EINTR);
  if (read < 0) {
    return -1;
  }
  *buffer += read;
  *size -= static_cast<uint32_t>(read);
  position_.store(position + read, std::memory_order_relaxed);
  return static_cast<int32_t>(read);
}

bool LegacyHTTPStream::IsLengthKnown() {
  std::scoped_lock lock(lock_);
  return !lengthUnknown_;
}

int32_t LegacyHTTPStream::GetCapabilities() {
  return kCapabilities;
}

bool LegacyHTTPStream::IsEndOfStream() {
  std::scoped_lock lock(lock_);
  // A total of 0 is never the end, so a stream with no known length never reports end of stream.
  return fd_ >= 0 && total_ != 0 && position_.load(std::memory_order_relaxed) == total_;
}

int64_t LegacyHTTPStream::GetPosition() {
  std::scoped_lock lock(lock_);
  return fd_ >= 0 ? position_.load(std::memory_order_relaxed) : 0;
}

int64_t LegacyHTTPStream::SetPosition(int64_t position) {
  // Stored first so that, with no file open, Seek() returns this position; otherwise Seek()
  // overwrites it with the clamped target.
  position_.store(position, std::memory_order_relaxed);
  return Seek(position, kStreamSeekSet);
}

int64_t LegacyHTTPStream::Seek(int64_t offset, int32_t origin) {
  int64_t total = 0;
  int64_t target = 0;
  {
    std::scoped_lock lock(lock_);
    if (fd_ < 0) {
      return position_.load(std::memory_order_relaxed);
    }
    if (origin == kStreamSeekCurrent) {
      target = SaturatingAdd(position_.load(std::memory_order_relaxed), offset);
    } else if (origin == kStreamSeekEnd) {
      target = SaturatingSub(total_, offset);
    } else {
      target = offset;
    }
    // With total_ not positive every target becomes 0.
    target = std::clamp<int64_t>(target, 0, std::max<int64_t>(total_, 0));
    position_.store(target, std::memory_order_relaxed);
    // Targets up to one mebibyte past the downloaded end are left to the running transfer. The
    // end itself is the end of the stream: a range from there would be answered 416.
    const bool restart = downloaded_ <= 0 || target < startOffset_ ||
                         target > startOffset_ + downloaded_ + kLookAhead;
    // No restart for a target near the downloaded window, when the length is unknown, or at or
    // past the known total.
    if (!restart || lengthUnknown_ || (total_ > 0 && target >= total_)) {
      return target;
    }
    // Copied so the manager can be called after the lock is released.
    total = total_;
  }
  base::TraceF("int LegacyHTTPStream::Seek(){ position_(%lld) }\r\n",
               static_cast<long long>(target));
  if (std::shared_ptr<HttpStreamDownloadManager> manager = manager_.lock()) {
    // Aligned down to the piece size: target 5000 gives start 4096 (5000 % 1024 = 904) and a range
    // of total - 4096 bytes, while the read position stays at 5000.
    const int64_t start = target - target % kPieceSize;
    manager->RestartForSeek(this, start, total - start, target);
  }
  return target;
}

int64_t LegacyHTTPStream::GetTotalSize() {
  std::scoped_lock lock(lock_);
  return fd_ >= 0 ? total_ : 0;
}

int64_t LegacyHTTPStream::GetDownloadLength() {
  std::scoped_lock lock(lock_);
  return fd_ >= 0 ? downloadLength_ : 0;
}

bool LegacyHTTPStream::SetBlockingRead(int32_t) {
  return false;
}

const char* LegacyHTTPStream::GetTempFilePath() {
  std::scoped_lock lock(lock_);
  return fd_ >= 0 ? path_.c_str() : nullptr;
}

void LegacyHTTPStream::SetPlaybackHint(int64_t) {}

int64_t LegacyHTTPStream::GetAvailableEnd() {
  std::scoped_lock lock(lock_);
  return fd_ >= 0 ? startOffset_ + downloaded_ : 0;
}

int64_t LegacyHTTPStream::GetAvailableAhead(int64_t position) {
  std::scoped_lock lock(lock_);
  return InRangeLocked(position) ? startOffset_ + downloaded_ - position : 0;
}

int32_t LegacyHTTPStream::ReadBlock(void* buffer, uint32_t size) {
  return Read(buffer, size);
}

bool LegacyHTTPStream::OpenComplete() {
  std::scoped_lock lock(lock_);
  if (!OpenLocked()) {
    return false;
  }
  struct stat info = {};
  if (fstat(fd_, &info) != 0) {
    CloseFileLocked();
    return false;
  }
  startOffset_ = 0;
  // Every size comes from the file itself, so the whole file counts as present from offset 0.
  downloaded_ = downloadLength_ = total_ = info.st_size;
  lengthUnknown_ = false;
  complete_ = true;
  return true;
}

bool LegacyHTTPStream::OpenGrowing() {
  std::scoped_lock lock(lock_);
  complete_ = false;
  return OpenLocked();
}

void LegacyHTTPStream::Close() {
  std::scoped_lock lock(lock_);
  CloseFileLocked();
  position_.store(0, std::memory_order_relaxed);
  startOffset_ = 0;
  downloaded_ = 0;
  downloadLength_ = 0;
}

void LegacyHTTPStream::Reset(std::string url,
                             std::string path,
                             const base::MD5Digest& hash,
                             int64_t position) {
  std::scoped_lock lock(lock_);
  url_ = std::move(url);
  path_ = std::move(path);
  hash_ = hash;
  position_.store(position, std::memory_order_relaxed);
  downloaded_ = 0;
}

void LegacyHTTPStream::SetTotalSize(int64_t total) {
  std::scoped_lock lock(lock_);
  total_ = total;
}

void LegacyHTTPStream::SetStartOffset(int64_t startOffset) {
  std::scoped_lock lock(lock_);
  startOffset_ = startOffset;
}

void LegacyHTTPStream::SetFailed(bool failed) {
  failed_.store(failed, std::memory_order_release);
}

void LegacyHTTPStream::SetComplete(bool complete) {
  std::scoped_lock lock(lock_);
  complete_ = complete;
}

void LegacyHTTPStream::UpdateProgress(bool lengthUnknown,
                                      int64_t downloadLength,
                                      int64_t total,
                                      int64_t downloaded) {
  std::scoped_lock lock(lock_);
  // The length fields are taken only while the download length is not positive; after that only
  // the downloaded count moves until Close() clears the download length. Reset() leaves it as it
  // is.
  if (downloadLength_ <= 0) {
    lengthUnknown_ = lengthUnknown;
    downloadLength_ = downloadLength;
    total_ = total;
  }
  downloaded_ = downloaded;
}

void LegacyHTTPStream::CompleteWithoutLength() {
  std::scoped_lock lock(lock_);
  lengthUnknown_ = false;
  downloadLength_ = downloaded_;
  // An absolute end: start offset plus what arrived, so a restarted transfer's end counts from
  // where it began.
  total_ = startOffset_ + downloaded_;
}

int64_t LegacyHTTPStream::start_offset() {
  std::scoped_lock lock(lock_);
  return startOffset_;
}

bool LegacyHTTPStream::length_known_by_transfer() {
  std::scoped_lock lock(lock_);
  return !lengthUnknown_ && downloadLength_ > 0;
}

bool LegacyHTTPStream::InRangeLocked(int64_t position) const {
  // Half-open window [startOffset_, startOffset_ + downloaded_); empty while nothing has been
  // downloaded.
  return downloaded_ != 0 && startOffset_ <= position && position < startOffset_ + downloaded_;
}

bool LegacyHTTPStream::OpenLocked() {
  // Closes any descriptor already open, so opening again does not leave the old one behind.
  CloseFileLocked();
  fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

void LegacyHTTPStream::CloseFileLocked() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

}  // namespace http_stream
