#include "platform/local_socket.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/paths.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A folder made here ends private; an existing private one is taken as it is; an existing one
// that others can reach (such as /tmp handed over as the runtime folder) is refused and keeps its
// mode: tightening it would lock every other user out of it.
TEST(EnsurePrivateFolderTest, MakesPrivateFoldersAndNeverTightensSomeoneElses) {
  test_support::ScopedTempDir temp;
  struct Case {
    const char* name;
    mode_t existingMode;  // 0: the folder does not exist yet.
    bool accepted;
    mode_t modeAfter;
  };
  const Case cases[] = {
      {"new/nested", 0, true, 0700},
      {"private", 0700, true, 0700},
      {"shared", 0755, false, 0755},
      {"sticky", 01777, false, 01777},
  };
  for (const Case& c : cases) {
    const fs::path folder = temp.path() / c.name;
    if (c.existingMode != 0) {
      fs::create_directories(folder);
      ASSERT_EQ(chmod(folder.c_str(), c.existingMode), 0);
    }
    EXPECT_EQ(EnsurePrivateFolder(folder), c.accepted) << c.name;
    EXPECT_EQ(ModeOf(folder), c.modeAfter) << c.name;
  }
}

}  // namespace
}  // namespace platform
