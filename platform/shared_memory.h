#ifndef PLATFORM_SHARED_MEMORY_H_
#define PLATFORM_SHARED_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// A small per-user named block of shared memory ("/<name>.<uid>"), created zero-filled by the
// first process that opens it and kept until the session ends (it outlives its processes, so its
// users clear what they published). Only 32-bit words are accessed, atomically, so the object may
// be used from any thread.
class SharedMemoryBlock {
 public:
  // Creates or opens the block of `size` bytes (a multiple of 4). Null on failure.
  static std::unique_ptr<SharedMemoryBlock> Open(std::string_view name, size_t size);
  ~SharedMemoryBlock();
  SharedMemoryBlock(const SharedMemoryBlock&) = delete;
  SharedMemoryBlock& operator=(const SharedMemoryBlock&) = delete;

  size_t size() const { return size_; }

  // Little-endian 32-bit words at a byte offset (a multiple of 4, inside the block).
  uint32_t Load32(size_t offset) const;
  void Store32(size_t offset, uint32_t value);
  // Stores `desired` only if the word still holds `expected`; true when it did.
  bool CompareExchange32(size_t offset, uint32_t expected, uint32_t desired);

 private:
  SharedMemoryBlock(void* memory, size_t size) : memory_(memory), size_(size) {}
  uint32_t* Word(size_t offset) const;

  void* const memory_;
  const size_t size_;
};

}  // namespace platform

#endif  // PLATFORM_SHARED_MEMORY_H_
