// Locations a test needs: the source tree, the build tree and a private scratch folder.
// Any thread.
#ifndef TESTS_SUPPORT_PATHS_H_
#define TESTS_SUPPORT_PATHS_H_

#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

// The repository's source folder: $ZEMOR_SOURCE_DIR (set by zemor_add_test), else the folder
// this library was configured from.
std::filesystem::path SourceDir();

// The top build folder: $ZEMOR_BINARY_DIR, else the one this library was built in.
std::filesystem::path BinaryDir();

// scripts/netns.sh in the source folder.
std::filesystem::path NetnsScript();

// The full path of `name` on $PATH (or `name` itself if it contains a '/' and is executable).
std::optional<std::filesystem::path> FindExecutable(const std::string& name);

// Removes the POSIX shared-memory segments (/dev/shm) whose names start with `prefix`: the named
// locks and blocks that a test's processes made under names of their own (they outlive processes).
void RemoveSharedMemory(const std::string& prefix);

// The whole content of the file at `path` (empty when it cannot be read).
std::string ReadFileText(const std::filesystem::path& path);

// A fresh folder that removes itself (recursively) when destroyed. Created under
// $TMPDIR (default /tmp) with the given prefix and a unique suffix.
class ScopedTempDir {
 public:
  explicit ScopedTempDir(const std::string& prefix = "zemor-test");
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool IsValid() const { return !path_.empty(); }

 private:
  std::filesystem::path path_;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_PATHS_H_
