#ifndef HTTP_STREAM_TEMP_FILE_H_
#define HTTP_STREAM_TEMP_FILE_H_

#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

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

// The complete-file test: the file exists, the hash is not all zero, and the file's MD5 equals
// the hash. The file is read in 32 768-byte blocks with a 5 ms pause after each, so hashing a
// large file does not starve the disk for playback. A file that passed once in this process and
// still has the same size and modification time is not read again.
//
// Thread-safe.
class CompleteFileChecker {
 public:
  static constexpr size_t kBlockSize = 32768;
  static constexpr int kPauseMs = 5;

  bool IsComplete(const std::string& path, const base::MD5Digest& hash);

 private:
  struct Verified {
    int64_t size = 0;
    timespec modified = {};
    base::MD5Digest hash = {};
  };

  std::mutex lock_;
  std::map<std::string, Verified> verified_;  // Guarded by lock_.
};

}  // namespace http_stream

#endif  // HTTP_STREAM_TEMP_FILE_H_
