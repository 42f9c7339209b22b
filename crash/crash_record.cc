/*
 * Turns the byte stream on the record descriptor into a CrashRecord. It reads the fixed header and
 * checks its magic and version, then reads counted chunks of program counters until a zero count.
 * Last come an optional stack header and as many stack bytes as arrive. The register accessors
 * index the saved general registers with glibc's REG_ constants.
 */
#include "crash/crash_record.h"

#include <sys/ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace crash {

namespace {

// Reads exactly `size` bytes; false at an early end or an error.
bool ReadExactly(int fd, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  // Loops because read may return fewer bytes than asked; EINTR retries, while 0 (end of stream)
  // or any other error fails the whole read.
  while (size > 0) {
    ssize_t n = read(fd, bytes, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

uint64_t CrashRecord::InstructionPointer() const {
  return header.gregs[REG_RIP];
}

uint64_t CrashRecord::StackPointer() const {
  return header.gregs[REG_RSP];
}

bool ReadCrashRecord(int fd, CrashRecord* record) {
  CrashRecordHeader& header = record->header;
  if (!ReadExactly(fd, &header, sizeof header) || header.magic != kRecordMagic ||
      header.version != kRecordVersion) {
    return false;
  }
  record->frames.clear();
  for (;;) {
    uint32_t count = 0;
    // Each count is checked before the resize below: a chunk over kFrameChunk or a running total
    // over kMaxFrames rejects the record.
    if (!ReadExactly(fd, &count, sizeof count) || count > kFrameChunk ||
        record->frames.size() + count > kMaxFrames) {
      return false;
    }
    if (count == 0) {
      break;
    }
    size_t at = record->frames.size();
    record->frames.resize(at + count);
    if (!ReadExactly(fd, record->frames.data() + at, count * sizeof(uint64_t))) {
      return false;
    }
  }
  // The stack is optional: the crashed process sends what it could read, up to the end.
  StackHeader stack{};
  record->stack.clear();
  // A missing stack header still counts as success, keeping the header and frames already read.
  if (!ReadExactly(fd, &stack, sizeof stack)) {
    return true;
  }
  record->stackStart = stack.start;
  // A claimed size over kMaxStackBytes is cut to it; the loop keeps what arrives before end of
  // stream, and the resize below trims to that.
  record->stack.resize(static_cast<size_t>(std::min<uint64_t>(stack.size, kMaxStackBytes)));
  size_t got = 0;
  while (got < record->stack.size()) {
    ssize_t n = read(fd, record->stack.data() + got, record->stack.size() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    got += static_cast<size_t>(n);
  }
  record->stack.resize(got);
  return true;
}

}  // namespace crash
