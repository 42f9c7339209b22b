#include "http_stream/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "base/ini_file.h"
#include "base/paths.h"

namespace http_stream {

namespace {

constexpr char kIniFileName[] = "Zemor.ini";
constexpr char kSection[] = "DownloadConfigSection";
constexpr char kTempPathKey[] = "TempPath";
constexpr size_t kMaxTempPathCharacters = 259;  // A 260-unit buffer with its terminator.
constexpr char kExtension[] = ".zm!";

// Cuts UTF-8 text after `limit` code points.
std::string CutCodePoints(const std::string& text, size_t limit) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80 && count++ == limit) {
      return text.substr(0, i);
    }
  }
  return text;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

std::string DefaultTempFolder() {
  return (base::CacheHome() / "ZeMor8" / "dlna").string();
}

std::string TempFolder() {
  base::IniFile ini(base::DataFolder() / kIniFileName);
  ini.ReadFile();  // The main client's file: never restored, renamed or made writable here.
  std::string folder =
      CutCodePoints(ini.GetString(kSection, kTempPathKey, ""), kMaxTempPathCharacters);
  if (folder.empty()) {
    folder = DefaultTempFolder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }
  return folder;
}

std::string TempFilePath(const base::MD5Digest& hash) {
  std::string path = TempFolder();
  if (path.back() != '/') {
    path += '/';
  }
  return path + base::MD5DigestToBase16(hash) + kExtension;
}

bool IsZeroHash(const base::MD5Digest& hash) {
  return std::all_of(hash.begin(), hash.end(), [](uint8_t b) { return b == 0; });
}

bool CompleteFileChecker::IsComplete(const std::string& path, const base::MD5Digest& hash) {
  if (IsZeroHash(hash)) {
    return false;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct stat before = {};
  if (fstat(fd, &before) != 0) {
    close(fd);
    return false;
  }
  {
    std::scoped_lock lock(lock_);
    auto it = verified_.find(path);
    if (it != verified_.end() && it->second.size == before.st_size &&
        SameTime(it->second.modified, before.st_mtim) && it->second.hash == hash) {
      close(fd);
      return true;
    }
  }
  base::MD5Context md5;
  std::vector<char> block(kBlockSize);
  bool readError = false;
  for (;;) {
    ssize_t n = read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      readError = n < 0;
      break;
    }
    md5.Update(block.data(), static_cast<size_t>(n));
    std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
  }
  struct stat after = {};
  const bool unchanged = fstat(fd, &after) == 0 && after.st_size == before.st_size &&
                         SameTime(after.st_mtim, before.st_mtim);
  close(fd);
  if (readError || md5.Final() != hash) {
    return false;
  }
  if (unchanged) {
    std::scoped_lock lock(lock_);
    verified_[path] = Verified{before.st_size, before.st_mtim, hash};
  }
  return true;
}

}  // namespace http_stream
