#ifndef HTTP_STREAM_TEMP_FILE_H_
#define HTTP_STREAM_TEMP_FILE_H_

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/md5.h"

namespace http_stream {

// The folder for temporary media files: base::ReadDownloadTempPath() (read on every call), or
// DefaultTempFolder() when that value is empty or missing. The
// default folder is created when missing; a configured one is used as it is.
std::string TempFolder();

// $XDG_CACHE_HOME/ZeMor8/dlna: the media files are a cache that can be rebuilt at any time.
std::string DefaultTempFolder();

// TempFolder() + "/" + 32 lower-case hexadecimal digits of `hash` + ".zm!".
std::string TempFilePath(const base::MD5Digest& hash);

bool IsZeroHash(const base::MD5Digest& hash);

// Hashes the open file `fd` from its first byte at full speed, in 64 KiB blocks. nullopt on a read
// error, or when `stop` (if given) turns true between two blocks.
std::optional<base::MD5Digest> HashFile(int fd, const std::atomic<bool>* stop = nullptr);

// What this process knows to be complete: files whose MD5 was seen to equal their item's hash
// (hashed while they were downloaded in order, or read once by a verification). A remembered
// file that still has the same size and modification time needs no reading; a file from an
// earlier run is not known here and has to be verified once (the downloader does that on its
// thread, see DownloadParams::verifyExisting).
//
// Thread-safe.
class CompleteFileChecker {
 public:
  // True when `path` was remembered with `hash` (not all zero) and is unchanged since. Reads
  // the file's status only.
  bool IsVerified(const std::string& path, const base::MD5Digest& hash);
  // Records that the file at `path`, as it is now, has the MD5 `hash`, and forgets the files
  // that no longer exist (the cache trim deleted them), so that a long session keeps one entry
  // per file on disk rather than one per item ever played.
  void Remember(const std::string& path, const base::MD5Digest& hash);
  size_t RememberedCount();

 private:
  struct Verified {
    int64_t size = 0;
    timespec modified = {};
    base::MD5Digest hash = {};
  };

  std::mutex lock_;
  std::map<std::string, Verified> verified_;  // Guarded by lock_.
};

// The temporary media folder is a cache with a size cap. Files are ranked by their access time,
// which MarkPlayed() sets each time an item is played (reads set it too), so the least recently
// played go first.
constexpr int64_t kDefaultTempCacheLimitBytes = int64_t{1} << 30;

// Sets the access time of `path` to now (the modification time is left alone).
void MarkPlayed(const std::string& path);

// Deletes media files ("<32 hex digits>.zm!", complete or partial) from `folder`, least recently
// played first, until the sizes of those left add up to at most `limitBytes`. The files in
// `keep` (the current item) are never deleted; other files in the folder are never touched.
// Returns the number of files deleted.
int TrimTempFolder(const std::string& folder,
                   int64_t limitBytes,
                   const std::vector<std::string>& keep);

}  // namespace http_stream

#endif  // HTTP_STREAM_TEMP_FILE_H_
