/*
 * Implements WriteFileAtomically with POSIX calls. It resolves a symbolic link to its target,
 * creates a uniquely named temporary file beside the target and copies the old mode onto it. It
 * then writes and fsyncs the file, renames it over the target, and finally fsyncs the folder so
 * that the rename itself reaches the disk.
 */
#include "base/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>

namespace base {

namespace fs = std::filesystem;

namespace {

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    // A write interrupted by a signal is retried. A write of zero bytes counts as a failure, so
    // the loop cannot spin forever.
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const fs::path& path, std::string_view bytes) {
  fs::path target = path;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Replace the file the link names, not the link.
    std::error_code error;
    // If `canonical` fails, for example because the link's target is missing, `target` stays the
    // link's own path.
    fs::path resolved = fs::canonical(path, error);
    if (!error) {
      target = resolved;
    }
  }
  const bool exists = stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    return false;
  }

  static std::atomic<unsigned> counter{0};
  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = target;
    // Builds names such as "a.ini.tmp4242.7" from the process id and a per-process counter. With
    // O_EXCL, a name already in use fails with EEXIST and the next number is tried, up to 100
    // times.
    temp += ".tmp" + std::to_string(getpid()) + "." + std::to_string(counter++);
    // New files get the usual 0666 less the umask; a replaced file keeps its mode below.
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      return false;
    }
  }
  if (fd < 0) {
    return false;
  }
  // When `exists` is true, `st` holds the result of stat(target) on the line above, not the
  // earlier lstat. Only the permission bits (07777) are copied.
  bool ok =
      (!exists || fchmod(fd, st.st_mode & 07777) == 0) && WriteAll(fd, bytes) && fsync(fd) == 0;
  // The descriptor is closed even after a failed write. A close error also fails the call.
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  // The folder fsync is best effort: its failure does not change the true result, because the
  // rename has already taken place.
  fs::path folder = target.parent_path();
  const int dirFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return true;
}

}  // namespace base
