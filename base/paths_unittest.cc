/*
 * Tests the path helpers by pinning HOME and the XDG variables with a scope guard. It checks the
 * defaults, an absolute override, a rejected relative override and the runtime fallback, then the
 * deleted-mark stripping and the executable lookup.
 */
#include "base/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace base {
namespace {

// Sets or unsets an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    // A null value unsets the variable rather than setting it to empty, so tests can reach the
    // fallback branches.
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // Restores the variable as it was found, unsetting one that was absent; guards in inner blocks
  // restore in reverse order of creation.
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PathsTest, XdgFoldersAndDefaults) {
  ScopedEnv home("HOME", "/home/u");
  {
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(DataFolder(), "/home/u/.local/share/ZeMor8");
    EXPECT_EQ(RegistryFile(), "/home/u/.config/ZeMor/registry.ini");
    EXPECT_EQ(AutostartFolder(), "/home/u/.config/autostart");
  }
  {
    ScopedEnv data("XDG_DATA_HOME", "/x/data");
    // A relative value is rejected, so ConfigHome falls back to HOME plus .config.
    ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(DataFolder(), "/x/data/ZeMor8");
    EXPECT_EQ(ConfigHome(), "/home/u/.config");
  }
  {
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(RuntimeFolder(), "/tmp/zemor-" + std::to_string(getuid()));
  }
}

TEST(PathsTest, WithoutDeletedMark) {
  const struct {
    const char* link;
    const char* path;
  } kCases[] = {
      {"/opt/zemor/ZemorDLNAPlayer (deleted)", "/opt/zemor/ZemorDLNAPlayer"},
      {"/opt/zemor/ZemorDLNAPlayer", "/opt/zemor/ZemorDLNAPlayer"},
      {"/opt/a (deleted) b", "/opt/a (deleted) b"},
      {" (deleted)", " (deleted)"},
  };
  // The cases cover a trailing mark, no mark, a mark mid-path, and a string that is only the mark,
  // which stays because its length must exceed the mark's.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(WithoutDeletedMark(c.link), c.path);
  }
}

TEST(PathsTest, ExecutableFolder) {
  // Holds only while the test binary is named base_unittests.
  EXPECT_EQ(ExecutablePath().filename(), "base_unittests");
  EXPECT_EQ(ExecutableFolder(), ExecutablePath().parent_path());
}

}  // namespace
}  // namespace base
