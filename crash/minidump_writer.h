// Writes a minidump in the standard minidump file format (as lldb and Breakpad's tools read it)
// for Linux x86-64: SystemInfo, ThreadList, MemoryList, ModuleList (build-id CodeView records),
// Exception and MiscInfo (process id). Used by the crash helper. Any thread.
#ifndef CRASH_MINIDUMP_WRITER_H_
#define CRASH_MINIDUMP_WRITER_H_

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "crash/module_list.h"

namespace crash {

// The AMD64 CONTEXT record.
inline constexpr size_t kContextSize = 1232;
using MinidumpContext = std::array<uint8_t, kContextSize>;

// From the 23 registers of a ucontext (glibc gregs order) and the 512-byte FXSAVE image (null:
// no floating-point state).
MinidumpContext ContextFromGregs(const uint64_t* gregs, const uint8_t* fxsave);

struct MinidumpThread {
  uint32_t tid = 0;
  MinidumpContext context{};
  // The thread's stack; it must lie inside one memory range of the dump to be referenced.
  uint64_t stackStart = 0;
  uint64_t stackSize = 0;
};

// A range of the crashed process's memory: its bytes given here, or read through
// MinidumpContent::readMemory when `bytes` is empty.
struct MinidumpMemory {
  uint64_t start = 0;
  uint64_t size = 0;
  std::vector<uint8_t> bytes;
};

struct MinidumpException {
  uint32_t tid = 0;
  uint32_t signal = 0;
  uint32_t siCode = 0;
  uint64_t address = 0;
  uint32_t reportCode = 0;  // stored as the first exception parameter when not 0
  MinidumpContext context{};
};

struct MinidumpContent {
  uint32_t pid = 0;
  int64_t time = 0;
  MinidumpException exception;
  std::vector<MinidumpThread> threads;  // the crashing thread first
  std::vector<Module> modules;          // the executable first
  std::vector<MinidumpMemory> memory;   // sorted, not overlapping
  // Reads `size` bytes at `address` of the crashed process; false where it cannot (zeros are
  // written there).
  std::function<bool(uint64_t address, void* buffer, size_t size)> readMemory;
};

// Creates (or replaces) `path` and writes the dump. False when the file cannot be created or
// written; a file left with 0 bytes is deleted.
bool WriteMinidump(const std::filesystem::path& path, const MinidumpContent& content);

}  // namespace crash

#endif  // CRASH_MINIDUMP_WRITER_H_
