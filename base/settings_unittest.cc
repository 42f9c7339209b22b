/*
 * Tests the INI setting readers and the autorun entry against a scratch folder that SetUp installs
 * as the XDG config and data homes. The first test starts with no data folder and checks the
 * defaults. It then writes and reads each setting, checks the cache limit's fallbacks and the path
 * cut, and confirms that the main client's files are left untouched. The other tests drive
 * SetAutorun through enable and disable, with and without an existing entry, and check the quoting
 * and layout of the desktop entry.
 */
#include "base/settings.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/autorun.h"
#include "base/ini_file.h"
#include "base/paths.h"
#include "tests/support/paths.h"

namespace base {
namespace {

namespace fs = std::filesystem;

// Parent folders are created first, so files can be placed in folders that do not exist yet; an
// existing file is overwritten.
void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Every per-user folder points into a fresh scratch folder.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.IsValid());
    // With both homes set, DataFolder, RegistryFile and the autostart folder all resolve under the
    // scratch root, so no test touches the real user's files.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }

  fs::path AutorunFile() const { return root_ / "config/autostart/Dlna.desktop"; }

  test_support::ScopedTempDir scratch_{"zemor-settings-test"};
  // Declared after scratch_, so it is initialised from the already constructed temporary folder.
  const fs::path root_ = scratch_.path();
};

TEST_F(SettingsTest, IniSettingsAndTheirDefaults) {
  const fs::path data = root_ / "data/ZeMor8";
  // Nothing stored, and no data folder: defaults, and a write creates nothing.
  EXPECT_EQ(ReadShowHelp(), 1);
  EXPECT_EQ(ReadDownloadTempPath(), "");
  EXPECT_EQ(ReadUploadHttpDmp(), 0);
  EXPECT_EQ(ReadCrashReporterFolder(), fs::path());
  // With no data folder the write must fail silently rather than create the folder.
  WriteShowHelp(0);
  EXPECT_FALSE(fs::exists(data)) << "the data folder is never created";

  fs::create_directories(data);
  WriteShowHelp(0);
  IniFile written(data / "dlna.ini");
  written.LoadFile();
  EXPECT_EQ(written.GetString("DLNA", "ShowHelp", ""), "0");
  EXPECT_EQ(ReadShowHelp(), 0);
  WriteFile(data / "dlna.ini", "[DLNA]\nShowHelp=7\n");
  EXPECT_EQ(ReadShowHelp(), 1) << "any non-zero value counts as 1";

  // The default of 1024 MiB is 1024 << 20 = 2^30 bytes.
  EXPECT_EQ(ReadTempCacheLimitBytes(), int64_t{1} << 30) << "1 GiB when missing";
  const struct {
    const char* value;
    int64_t bytes;
  } kLimits[] = {{"200", 200LL << 20},
                 {"4096", 4096LL << 20},
                 {"0", 1LL << 30},
                 {"-5", 1LL << 30},
                 {"lots", 1LL << 30}};
  // Each case rewrites the file. 200 becomes 200 << 20 = 209715200 bytes, while 0, negative and
  // non-numeric values all fall back to 1 GiB.
  for (const auto& c : kLimits) {
    SCOPED_TRACE(c.value);
    WriteFile(data / "dlna.ini", std::string("[DLNA]\nTempCacheLimitMB=") + c.value + "\n");
    EXPECT_EQ(ReadTempCacheLimitBytes(), c.bytes);
  }

  WriteFile(data / "Zemor.ini", "[DownloadConfigSection]\nTempPath=/tmp/zemor-dl\n");
  EXPECT_EQ(ReadDownloadTempPath(), "/tmp/zemor-dl");
  WriteFile(data / "Zemor.ini",
            "[DownloadConfigSection]\nTempPath=/" + std::string(300, 'a') + "\n");
  // The stored value is a slash plus 300 letters; the cut keeps 259 characters, which are the
  // slash and 258 letters.
  EXPECT_EQ(ReadDownloadTempPath(), "/" + std::string(258, 'a'))
      << "a 260-character buffer holds 259 characters";

  WriteFile(data / "net_option.ini", "[CrashReport]\nUploadHttpDmp_8010=1\nUploadHttpDmp_8011=5\n");
  EXPECT_EQ(ReadUploadHttpDmp(), 1);

  // The main client's files are only read: a read-only file stays read-only, and a lone backup is
  // not renamed into place.
  fs::permissions(data / "Zemor.ini", fs::perms::owner_read);
  // A read-only file still reads, and its permissions stay unchanged because the main client's
  // files are only read.
  EXPECT_EQ(ReadDownloadTempPath(), "/" + std::string(258, 'a'));
  EXPECT_EQ(fs::status(data / "Zemor.ini").permissions() & fs::perms::all, fs::perms::owner_read);
  fs::rename(data / "net_option.ini", data / "net_option.ini.bak");
  // Only the backup exists now, so the reader answers the default and leaves the backup where it
  // is.
  EXPECT_EQ(ReadUploadHttpDmp(), 0);
  EXPECT_FALSE(fs::exists(data / "net_option.ini"));
  EXPECT_TRUE(fs::exists(data / "net_option.ini.bak"));

  WriteFile(root_ / "config/ZeMor/registry.ini",
            "[HKEY_CURRENT_USER\\Software\\ZeMor]\nZeMor8=/opt/zemor/8\n");
  EXPECT_EQ(ReadCrashReporterFolder(), fs::path("/opt/zemor/8"));
}

TEST_F(SettingsTest, SetAutorunCoversItsFourCases) {
  // The command expected when this program creates the entry itself.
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
    // Each case starts without a config folder, so no entry is left over from the previous case.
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
      EXPECT_EQ(*entry, *c.expectedExec ? std::string(c.expectedExec) : ownCommand);
      EXPECT_TRUE(IsAutorunEnabled());
    }
  }
}

TEST_F(SettingsTest, AutorunFileIsADesktopEntryWithTheQuotedCommand) {
  EXPECT_EQ(AutorunCommand("/usr/bin/zemor"), "\"/usr/bin/zemor\" -Mini");
  // Dollar, backquote, backslash and double quote each get a backslash, and percent is doubled
  // inside the quotes.
  EXPECT_EQ(AutorunCommand("/a b/$x`\\\"%"), "\"/a b/\\$x\\`\\\\\\\"%%\" -Mini");
  ASSERT_TRUE(AddAutorunEntry(kAutorunName, AutorunCommand("/a b/x\\y")));
  EXPECT_EQ(test_support::ReadFileText(AutorunFile()),
            "[Desktop Entry]\nType=Application\nName=Dlna\nExec=\"/a b/x\\\\\\\\y\" -Mini\n");
  EXPECT_EQ(ReadAutorunEntry(kAutorunName), AutorunCommand("/a b/x\\y"));

  // An entry disabled by the desktop counts as none, and enabling makes it live again.
  WriteFile(AutorunFile(), "[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n");
  // Hidden=true makes the entry count as disabled.
  EXPECT_FALSE(IsAutorunEnabled());
  SetAutorun(false);
  EXPECT_TRUE(fs::exists(AutorunFile())) << "disabling what does not count leaves it be";
  SetAutorun(true);
  // Enabling over a hidden entry rewrites it with this program's command.
  EXPECT_EQ(ReadAutorunEntry(kAutorunName), AutorunCommand(base::ExecutablePath()));
}

}  // namespace
}  // namespace base
