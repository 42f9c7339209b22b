/*
 * Builds per-user /dev/shm paths and opens an existing segment only when it is a regular file
 * owned by the effective user and at least the requested size.
 */
#include "platform/shm_util_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::internal {

std::string SharedMemoryPath(std::string_view name) {
  // With at most 200 characters, the name plus "." and a uid of up to 10 digits is at most 211
  // characters, under the usual 255-byte file name limit.
  if (name.empty() || name.find('/') != std::string_view::npos || name.size() > 200) {
    return {};
  }
  return "/dev/shm/" + std::string(name) + "." + std::to_string(geteuid());
}

int OpenOwnSegment(const std::string& path, size_t minSize) {
  // O_NOFOLLOW makes the open fail when the final path component is a symlink.
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      static_cast<size_t>(st.st_size) < minSize) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace platform::internal
