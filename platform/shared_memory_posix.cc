#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>

#include "base/check.h"
#include "platform/shm_util_posix.h"

namespace platform {

std::unique_ptr<SharedMemoryBlock> SharedMemoryBlock::Open(std::string_view name, size_t size) {
  std::string path = internal::SharedMemoryPath(name);
  if (path.empty() || size == 0 || size % 4 != 0) {
    return nullptr;
  }
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    // A new file is empty; extending it fills it with zeros. A concurrent opener of the short
    // file fails its size check below and retries once.
    if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
      close(fd);
      unlink(path.c_str());
      return nullptr;
    }
  } else {
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      fd = internal::OpenOwnSegment(path, size);
      if (fd < 0) {
        usleep(1000);
      }
    }
    if (fd < 0) {
      return nullptr;
    }
  }
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (memory == MAP_FAILED) {
    return nullptr;
  }
  return std::unique_ptr<SharedMemoryBlock>(new SharedMemoryBlock(memory, size));
}

SharedMemoryBlock::~SharedMemoryBlock() {
  munmap(memory_, size_);
}

uint32_t* SharedMemoryBlock::Word(size_t offset) const {
  ZM_CHECK(offset % 4 == 0 && offset + 4 <= size_);
  return reinterpret_cast<uint32_t*>(static_cast<char*>(memory_) + offset);
}

// The words are little-endian on the machines we build for (x86-64, arm64 Linux).
static_assert(std::endian::native == std::endian::little);

uint32_t SharedMemoryBlock::Load32(size_t offset) const {
  return std::atomic_ref<uint32_t>(*Word(offset)).load();
}

void SharedMemoryBlock::Store32(size_t offset, uint32_t value) {
  std::atomic_ref<uint32_t>(*Word(offset)).store(value);
}

bool SharedMemoryBlock::CompareExchange32(size_t offset, uint32_t expected, uint32_t desired) {
  return std::atomic_ref<uint32_t>(*Word(offset)).compare_exchange_strong(expected, desired);
}

}  // namespace platform
