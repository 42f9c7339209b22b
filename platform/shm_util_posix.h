#ifndef PLATFORM_SHM_UTIL_POSIX_H_
#define PLATFORM_SHM_UTIL_POSIX_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::internal {

// The per-user shared-memory file for `name`: "/dev/shm/<name>.<uid>" (POSIX shared memory as
// Linux stores it). Empty when the name cannot be used (empty, or containing '/').
std::string SharedMemoryPath(std::string_view name);

// Opens an existing segment for reading and writing, checking that it belongs to this user and
// is at least `minSize` bytes long. Returns the descriptor, or -1.
int OpenOwnSegment(const std::string& path, size_t minSize);

}  // namespace platform::internal

#endif  // PLATFORM_SHM_UTIL_POSIX_H_
