/*
 * Tests WriteFileAtomically in a fresh scratch folder. The cases are: creating a file, replacing
 * it while keeping a changed mode, writing through a symbolic link, and refusing a folder or a
 * path whose parent is missing. Each case ends by checking that only the expected entries remain,
 * so a leftover temporary file fails the test.
 */
#include "base/atomic_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/paths.h"

namespace base {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.IsValid()); }

  // Only the named entries are in the folder: no temporary file is left behind.
  void ExpectOnly(std::initializer_list<const char*> names) {
    // Every entry must be one of `names`, and the counts must agree. With distinct names, this
    // means the folder holds exactly those entries.
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(root_)) {
      ++count;
      EXPECT_NE(std::find_if(names.begin(), names.end(),
                             [&](const char* n) { return entry.path().filename() == n; }),
                names.end())
          << entry.path();
    }
    EXPECT_EQ(count, names.size());
  }

  test_support::ScopedTempDir scratch_{"zemor-atomic-file-test"};
  const fs::path root_ = scratch_.path();
};

TEST_F(AtomicFileTest, CreatesAndReplacesKeepingModeAndLinks) {
  const fs::path file = root_ / "a.ini";
  ASSERT_TRUE(WriteFileAtomically(file, "one"));
  EXPECT_EQ(test_support::ReadFileText(file), "one");

  // Sets a mode that the next write must carry over onto its new file.
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  ASSERT_TRUE(WriteFileAtomically(file, "two"));
  EXPECT_EQ(test_support::ReadFileText(file), "two");
  struct stat st = {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "a replaced file keeps its mode";

  // Writing through link.ini must change a.ini and leave link.ini a link. This only holds if the
  // link is resolved before the temporary file is named.
  fs::create_symlink(file, root_ / "link.ini");
  ASSERT_TRUE(WriteFileAtomically(root_ / "link.ini", "three"));
  EXPECT_TRUE(fs::is_symlink(root_ / "link.ini")) << "the link stays a link";
  EXPECT_EQ(test_support::ReadFileText(file), "three");
  ExpectOnly({"a.ini", "link.ini"});
}

TEST_F(AtomicFileTest, FailsWithoutTouchingAnything) {
  fs::create_directory(root_ / "folder");
  EXPECT_FALSE(WriteFileAtomically(root_ / "folder", "x")) << "not a regular file";
  // With no parent folder, opening the temporary file fails with ENOENT rather than EEXIST, so the
  // call ends at once.
  EXPECT_FALSE(WriteFileAtomically(root_ / "missing" / "a.ini", "x")) << "no folder";
  EXPECT_TRUE(fs::is_directory(root_ / "folder"));
  ExpectOnly({"folder"});
}

}  // namespace
}  // namespace base
