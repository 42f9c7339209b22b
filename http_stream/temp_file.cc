/*
 * Manages the temporary media files: it names each file after its item's MD5 inside the configured
 * folder or a default cache folder, and hashes open files in blocks with an optional stop flag.
 * CompleteFileChecker remembers, under a mutex, the size, modification time and hash of files
 * already seen to be complete, so an unchanged file needs no new hashing. MarkPlayed stamps the
 * access time only. TrimTempFolder ranks files by that access time and deletes the oldest media
 * files until they fit a byte cap.
 */
#include "http_stream/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/paths.h"
#include "base/settings.h"
#include "base/trace.h"

namespace http_stream {

namespace {

// sizeof counts the terminating NUL, so the extension adds sizeof - 1 = 4 characters to a name.
constexpr char kExtension[] = ".zm!";

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// "<32 lower-case hexadecimal digits>.zm!": the only files the cache cap may delete.
bool IsMediaFileName(const std::string& name) {
  constexpr size_t kDigits = 32;
  // Exactly 32 + 4 = 36 characters, ending in the extension; anything else is not a media file and
  // the trim leaves it alone.
  if (name.size() != kDigits + sizeof(kExtension) - 1 ||
      name.compare(kDigits, std::string::npos, kExtension) != 0) {
    return false;
  }
  // Only lower-case hex digits match, so 32 'A's plus the extension is rejected.
  return std::all_of(name.begin(), name.begin() + kDigits,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string DefaultTempFolder() {
  return (base::CacheHome() / "ZeMor8" / "dlna").string();
}

std::string TempFolder() {
  std::string folder = base::ReadDownloadTempPath();
  // An empty setting means the default folder; creation errors are dropped, and the path is
  // returned either way.
  if (folder.empty()) {
    folder = DefaultTempFolder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }
  return folder;
}

std::string TempFilePath(const base::MD5Digest& hash) {
  std::string path = TempFolder();
  // A slash is added only when missing, so a configured folder given with or without a trailing
  // slash yields the same path.
  if (path.back() != '/') {
    path += '/';
  }
  return path + base::MD5DigestToBase16(hash) + kExtension;
}

bool IsZeroHash(const base::MD5Digest& hash) {
  return std::all_of(hash.begin(), hash.end(), [](uint8_t b) { return b == 0; });
}

std::optional<base::MD5Digest> HashFile(int fd, const std::atomic<bool>* stop) {
  constexpr size_t kBlockSize = 64 * 1024;
  base::MD5Context md5;
  std::vector<char> block(kBlockSize);
  off_t offset = 0;
  for (;;) {
    if (stop && stop->load(std::memory_order_acquire)) {
      return std::nullopt;
    }
    // pread takes an explicit offset, so the fd's own file position is neither used nor moved;
    // EINTR retries the same block.
    const ssize_t n = pread(fd, block.data(), block.size(), offset);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return std::nullopt;
    }
    // A zero-byte read is the end of the file, and only then is the digest final.
    if (n == 0) {
      return md5.Final();
    }
    md5.Update(block.data(), static_cast<size_t>(n));
    offset += n;
  }
}

bool CompleteFileChecker::IsVerified(const std::string& path, const base::MD5Digest& hash) {
  // An all-zero hash is never treated as verified, whatever was remembered.
  if (IsZeroHash(hash)) {
    return false;
  }
  struct stat info = {};
  if (stat(path.c_str(), &info) != 0) {
    return false;
  }
  // stat runs before the lock is taken; under the lock, size, modification time to the nanosecond
  // and hash must all equal the stored entry.
  std::scoped_lock lock(lock_);
  auto it = verified_.find(path);
  return it != verified_.end() && it->second.size == info.st_size &&
         SameTime(it->second.modified, info.st_mtim) && it->second.hash == hash;
}

void CompleteFileChecker::Remember(const std::string& path, const base::MD5Digest& hash) {
  struct stat info = {};
  if (IsZeroHash(hash) || stat(path.c_str(), &info) != 0) {
    return;
  }
  std::scoped_lock lock(lock_);
  // Each Remember drops entries whose files no longer stat, sparing `path` itself, so a file
  // deleted just after being remembered stays until the next call.
  std::erase_if(verified_, [&](const auto& entry) {
    struct stat other = {};
    return entry.first != path && stat(entry.first.c_str(), &other) != 0;
  });
  verified_[path] = Verified{info.st_size, info.st_mtim, hash};
}

size_t CompleteFileChecker::RememberedCount() {
  std::scoped_lock lock(lock_);
  return verified_.size();
}

void MarkPlayed(const std::string& path) {
  // UTIME_NOW sets the access time and UTIME_OMIT keeps the modification time, so a play does not
  // void a CompleteFileChecker entry; failures are ignored.
  const timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

int TrimTempFolder(const std::string& folder,
                   int64_t limitBytes,
                   const std::vector<std::string>& keep) {
  struct Entry {
    std::filesystem::path path;
    int64_t size = 0;
    timespec played = {};
  };
  std::vector<Entry> entries;
  int64_t used = 0;
  std::error_code error;
  // With an error code, a missing or unreadable folder just yields no entries and the function
  // returns 0.
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = item.path().filename().string();
    if (!IsMediaFileName(name)) {
      continue;
    }
    struct stat info = {};
    // lstat with S_ISREG skips symlinks and directories even when their names match.
    if (lstat(item.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    used += info.st_size;
    entries.push_back(Entry{item.path(), info.st_size, info.st_atim});
  }
  if (used <= limitBytes) {
    return 0;
  }
  // Oldest access time first; ties fall back to nanoseconds.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.played.tv_sec != b.played.tv_sec ? a.played.tv_sec < b.played.tv_sec
                                              : a.played.tv_nsec < b.played.tv_nsec;
  });
  int deleted = 0;
  for (const Entry& entry : entries) {
    if (used <= limitBytes) {
      break;
    }
    const bool kept = std::any_of(keep.begin(), keep.end(), [&](const std::string& path) {
      // Both sides are lexically normalized, so a kept path with redundant separators or dot
      // segments still matches the directory entry.
      return std::filesystem::path(path).lexically_normal() == entry.path.lexically_normal();
    });
    // A kept file, or one that fails to delete, is skipped without lowering `used`, so the loop
    // can end with the folder still over the cap.
    if (kept || !std::filesystem::remove(entry.path, error)) {
      continue;
    }
    base::TraceF("int TrimTempFolder(){ removed(%s) }\r\n", entry.path.string());
    used -= entry.size;
    ++deleted;
  }
  return deleted;
}

}  // namespace http_stream
