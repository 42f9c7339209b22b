/*
 * Resolves where tests find things: the source and build trees come from environment variables
 * with built-in fallbacks, executables are searched on PATH extended by the sbin folders, and
 * scratch folders are made with mkdtemp and removed recursively on destruction. Shared-memory
 * cleanup and whole-file reads swallow errors, so callers get empty or unchanged results rather
 * than exceptions.
 */
#include "tests/support/paths.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

namespace test_support {

namespace {

// An unset variable and one set to the empty string both yield `fallback`, so `ZEMOR_SOURCE_DIR=`
// does not give an empty path.
std::filesystem::path FromEnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  if (value != nullptr && *value != '\0') {
    return value;
  }
  return fallback;
}

}  // namespace

std::filesystem::path SourceDir() {
  return FromEnvOr("ZEMOR_SOURCE_DIR", ZEMOR_TEST_SUPPORT_SOURCE_DIR);
}

std::filesystem::path BinaryDir() {
  return FromEnvOr("ZEMOR_BINARY_DIR", ZEMOR_TEST_SUPPORT_BINARY_DIR);
}

std::filesystem::path NetnsScript() {
  return SourceDir() / "scripts" / "netns.sh";
}

std::optional<std::filesystem::path> FindExecutable(const std::string& name) {
  if (name.empty()) {
    return std::nullopt;
  }
  // A name with a slash is taken as a path, relative or absolute, and checked as is with no PATH
  // search; unlike that search, no regular-file check is made.
  if (name.find('/') != std::string::npos) {
    if (access(name.c_str(), X_OK) == 0) {
      return std::filesystem::path(name);
    }
    return std::nullopt;
  }
  const char* pathEnv = std::getenv("PATH");
  std::string_view path = pathEnv != nullptr ? pathEnv : "/usr/local/bin:/usr/bin:/bin";
  // Administrative tools such as `ip` live in sbin, which a plain user's PATH may lack.
  std::string search = std::string(path) + ":/usr/local/sbin:/usr/sbin:/sbin";
  std::string_view rest = search;
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // The last segment has no colon, so rest becomes empty and ends the loop; empty segments from
    // "::" or a leading colon are skipped below rather than meaning the current folder.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty()) {
      continue;
    }
    std::filesystem::path candidate = std::filesystem::path(dir) / name;
    std::error_code ec;
    // Errors from is_regular_file land in ec and are ignored, so a candidate that cannot be
    // examined just counts as not found.
    if (std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

ScopedTempDir::ScopedTempDir(const std::string& prefix) {
  std::filesystem::path base = FromEnvOr("TMPDIR", "/tmp");
  // mkdtemp replaces the six X's in place, so the pattern must be a writable buffer; on failure
  // path_ stays empty and IsValid() reports false.
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) != nullptr) {
    path_ = pattern;
  }
}

ScopedTempDir::~ScopedTempDir() {
  if (!path_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
}

void RemoveSharedMemory(const std::string& prefix) {
  std::error_code ec;
  // If /dev/shm cannot be opened the loop runs zero times; failed removals are ignored.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
    if (entry.path().filename().string().starts_with(prefix)) {
      std::filesystem::remove(entry.path(), ec);
    }
  }
}

std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace test_support
