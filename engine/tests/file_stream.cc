/*
 * Holds a whole file in memory and serves it as an IMediaStream whose readable part is the first
 * available_ bytes, as set by the test. Reads, seeks and size queries all take one mutex, while
 * the test moves available_ and the failure and length flags from its own thread. The reported
 * total depends on whether the length is marked known.
 */
#include "engine/tests/file_stream.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zmplayer::testing {

namespace {

// A file that cannot be opened gives an empty vector and so an empty stream.
std::vector<uint8_t> ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

FileStream::FileStream(const std::filesystem::path& file)
    : path_(file.string()), data_(ReadFile(file)), available_(static_cast<int64_t>(data_.size())) {}

void FileStream::SetAvailable(int64_t bytes) {
  std::scoped_lock lock(lock_);
  // Example: for a 1000-byte file, SetAvailable(1500) makes 1000 available and SetAvailable(-5)
  // makes none.
  available_ = std::clamp<int64_t>(bytes, 0, size());
}

void FileStream::AddAvailable(int64_t bytes) {
  std::scoped_lock lock(lock_);
  // Stops at the size; a negative amount shrinks the available part.
  available_ = std::clamp<int64_t>(available_ + bytes, 0, size());
}

void FileStream::SetFailed() {
  std::scoped_lock lock(lock_);
  failed_ = true;
}

void FileStream::SetLengthKnown(bool known) {
  std::scoped_lock lock(lock_);
  lengthKnown_ = known;
}

int64_t FileStream::available() const {
  std::scoped_lock lock(lock_);
  return available_;
}

int32_t FileStream::Read(void* buffer, uint32_t size) {
  // Counted before locking, so every call counts, including those that answer 0 or -1.
  ++readCalls_;
  std::scoped_lock lock(lock_);
  // Only positions inside the file count as late, so a read at the true end answers 0 without
  // touching lateReads_.
  if (position_ >= available_) {
    if (failed_) {
      return -1;
    }
    if (position_ < static_cast<int64_t>(data_.size())) {
      ++lateReads_;
    }
    return 0;
  }
  // Stops at the available end with a short count rather than waiting.
  const int64_t count = std::min<int64_t>(size, available_ - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(count));
  position_ += count;
  return static_cast<int32_t>(count);
}

// Caller holds lock_.
int64_t FileStream::TotalLocked() const {
  if (lengthKnown_ || available_ == size()) {
    return size();
  }
  return 0;
}

bool FileStream::IsLengthKnown() {
  std::scoped_lock lock(lock_);
  return lengthKnown_;
}

bool FileStream::IsEndOfStream() {
  std::scoped_lock lock(lock_);
  const int64_t total = TotalLocked();
  // With the total at 0 this is always false, so StreamIo keeps waiting until the whole file is
  // available or the length is marked known.
  return total != 0 && position_ == total;
}

int64_t FileStream::GetPosition() {
  std::scoped_lock lock(lock_);
  return position_;
}

int64_t FileStream::Seek(int64_t offset, int32_t origin) {
  std::scoped_lock lock(lock_);
  const int64_t total = TotalLocked();
  int64_t target = offset;
  if (origin == kStreamSeekCurrent) {
    target = position_ + offset;
  } else if (origin == kStreamSeekEnd) {
    target = total - offset;
  }
  // With the total unknown (0), every seek lands at 0.
  position_ = std::clamp<int64_t>(target, 0, total);
  return position_;
}

int64_t FileStream::GetTotalSize() {
  std::scoped_lock lock(lock_);
  return TotalLocked();
}

int64_t FileStream::GetAvailableAhead(int64_t position) {
  std::scoped_lock lock(lock_);
  // Bytes available from `position` onward; 0 for a negative position or one at or past the
  // available end.
  return position >= 0 && position < available_ ? available_ - position : 0;
}

}  // namespace zmplayer::testing
