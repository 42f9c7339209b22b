/*
 * Tests the autostart settings inside a scratch folder. SetUp points XDG_CONFIG_HOME and
 * XDG_DATA_HOME into a fresh temporary directory, and TearDown deletes it. One test drives
 * SetAutorun through a table of existing entry and enable flag. The other checks AutorunCommand's
 * escaping, the exact file AddAutorunEntry writes, and how a hidden entry is treated.
 */
#include "app/settings.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/paths.h"

namespace app {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The temporary stream writes and closes at the end of the statement, so the file is complete
  // before the next line.
  std::ofstream(path) << text;
}

// Every per-user folder points into a fresh scratch folder.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/zemor-settings-test-XXXXXX";
    // mkdtemp replaces the X's in place. A failed ASSERT in SetUp stops the test before any
    // variable is set.
    ASSERT_TRUE(mkdtemp(dir));
    root_ = dir;
    // AutorunFile expects the entry under config/autostart, so the code under test is expected to
    // follow XDG_CONFIG_HOME.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path AutorunFile() const { return root_ / "config/autostart/Dlna.desktop"; }

  fs::path root_;
};

TEST_F(SettingsTest, SetAutorunCoversItsFourCases) {
  const std::string ownCommand = AutorunCommand(base::ExecutablePath());
  const struct {
    const char* name;
    const char* existing;  // Null: no entry.
    bool enable;
    const char* expectedExec;  // Null: no entry afterwards; "" = our own command.
  } kCases[] = {
      {"enable, none yet: created for this program", nullptr, true, ""},
      {"enable, exists: never rewritten", "\"/opt/other/app\" -Mini", true,
       "\"/opt/other/app\" -Mini"},
      {"disable, exists: removed", "\"/opt/other/app\" -Mini", false, nullptr},
      {"disable, none: nothing", nullptr, false, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a config folder, so no entry leaks from one case into the next.
    fs::remove_all(root_ / "config");
    if (c.existing) {
      ASSERT_TRUE(AddAutorunEntry(kAutorunName, c.existing));
    }
    SetAutorun(c.enable);
    std::optional<std::string> entry = ReadAutorunEntry(kAutorunName);
    if (!c.expectedExec) {
      EXPECT_FALSE(entry);
      EXPECT_FALSE(fs::exists(AutorunFile()));
    } else {
      ASSERT_TRUE(entry);
      // The empty string stands for this program's command, which is only known at run time.
      EXPECT_EQ(*entry, *c.expectedExec ? std::string(c.expectedExec) : ownCommand);
      EXPECT_TRUE(IsAutorunEnabled());
    }
  }
}

TEST_F(SettingsTest, AutorunFileIsADesktopEntryWithTheQuotedCommand) {
  EXPECT_EQ(AutorunCommand("/usr/bin/zemor"), "\"/usr/bin/zemor\" -Mini");
  // Inside the quotes '$', '`', '\' and '"' each gain a backslash, and '%' is doubled.
  EXPECT_EQ(AutorunCommand("/a b/$x`\\\"%"), "\"/a b/\\$x\\`\\\\\\\"%%\" -Mini");
  ASSERT_TRUE(AddAutorunEntry(kAutorunName, AutorunCommand("/a b/x\\y")));
  EXPECT_EQ(ReadFile(AutorunFile()),
            "[Desktop Entry]\nType=Application\nName=Dlna\nExec=\"/a b/x\\\\\\\\y\" -Mini\n");
  EXPECT_EQ(ReadAutorunEntry(kAutorunName), AutorunCommand("/a b/x\\y"));

  // An entry disabled by the desktop counts as none, and enabling makes it live again.
  WriteFile(AutorunFile(), "[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n");
  EXPECT_FALSE(IsAutorunEnabled());
  SetAutorun(false);
  EXPECT_TRUE(fs::exists(AutorunFile())) << "disabling what does not count leaves it be";
  // Enabling over a hidden entry rewrites the file with this program's command, because the hidden
  // entry counts as missing.
  SetAutorun(true);
  EXPECT_EQ(ReadAutorunEntry(kAutorunName), AutorunCommand(base::ExecutablePath()));
}

}  // namespace
}  // namespace app
