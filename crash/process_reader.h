// Reads another process of the same user for a full dump: stops its threads with ptrace and
// reads their registers, and reads its memory through /proc/<pid>/mem. The threads are let go
// when the reader is destroyed. Used on one thread.
#ifndef CRASH_PROCESS_READER_H_
#define CRASH_PROCESS_READER_H_

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "crash/minidump_writer.h"
#include "crash/module_list.h"

namespace crash {

class ProcessReader {
 public:
  explicit ProcessReader(pid_t pid);
  ~ProcessReader();
  ProcessReader(const ProcessReader&) = delete;
  ProcessReader& operator=(const ProcessReader&) = delete;

  // Stops every thread except `skipTid` and reads its registers; threads that cannot be stopped
  // are left out. Each thread's stack is the memory from just below its stack pointer.
  std::vector<MinidumpThread> StopThreads(pid_t skipTid);

  // False where the memory cannot be read.
  bool ReadMemory(uint64_t address, void* buffer, size_t size) const;

 private:
  pid_t pid_;
  int memFd_ = -1;
  std::vector<pid_t> stopped_;
};

// The writable memory of a process (readable and writable mappings, apart from the kernel's),
// as ranges to be read through a ProcessReader.
std::vector<MinidumpMemory> WritableMemory(const std::vector<MapsLine>& maps);

}  // namespace crash

#endif  // CRASH_PROCESS_READER_H_
