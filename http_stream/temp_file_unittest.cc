#include "http_stream/temp_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/md5.h"

namespace http_stream {
namespace {

class TempFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zemor_temp_file_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (folder_ / "cache").c_str(), 1);
    std::filesystem::create_directories(folder_ / "data" / "ZeMor8");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void WriteIni(const std::string& text) {
    std::ofstream(folder_ / "data" / "ZeMor8" / "Zemor.ini", std::ios::binary) << text;
  }
  static void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }

  std::filesystem::path folder_;
};

TEST_F(TempFileTest, NamesTheFileAfterTheHashInTheConfiguredOrDefaultFolder) {
  base::MD5Digest hash = base::MD5Sum("song");
  const std::string hex = base::MD5DigestToBase16(hash);
  const std::string media = (folder_ / "media").string();
  const std::string defaultFolder = (folder_ / "cache" / "ZeMor8" / "dlna").string();
  const struct {
    const char* ini;
    std::string expectedFolder;
  } kCases[] = {
      {"[DownloadConfigSection]\r\nTempPath=MEDIA\r\n", media + "/"},
      {"[DownloadConfigSection]\r\nTempPath=MEDIA/\r\n", media + "/"},
      {"[DownloadConfigSection]\r\nTempPath=\r\n", defaultFolder + "/"},
      {"[Other]\r\nTempPath=MEDIA\r\n", defaultFolder + "/"},
      {"", defaultFolder + "/"},
  };
  for (const auto& c : kCases) {
    std::string ini = c.ini;
    if (size_t at = ini.find("MEDIA"); at != std::string::npos) {
      ini.replace(at, 5, media);
    }
    SCOPED_TRACE(ini);
    WriteIni(ini);
    EXPECT_EQ(TempFilePath(hash), c.expectedFolder + hex + ".zm!");
  }
  EXPECT_TRUE(std::filesystem::is_directory(defaultFolder));
  EXPECT_EQ(TempFilePath(base::MD5Digest{}),
            defaultFolder + "/00000000000000000000000000000000.zm!");

  WriteIni("[DownloadConfigSection]\r\nTempPath=/" + std::string(300, 'a') + "\r\n");
  EXPECT_EQ(TempFolder(), "/" + std::string(258, 'a'));
}

TEST_F(TempFileTest, CompleteFileMatchesItsHashAndIsNotHashedTwice) {
  const std::string content(100000, 'x');
  const base::MD5Digest hash = base::MD5Sum(content);
  const std::filesystem::path file = folder_ / "a.zm!";
  WriteFile(file, content);

  CompleteFileChecker checker;
  EXPECT_FALSE(checker.IsComplete((folder_ / "missing").string(), hash));
  EXPECT_FALSE(checker.IsComplete(file.string(), base::MD5Digest{}));
  EXPECT_FALSE(checker.IsComplete(file.string(), base::MD5Sum("other")));
  ASSERT_TRUE(checker.IsComplete(file.string(), hash));

  // Same size and modification time: taken as verified without reading it again.
  struct stat before = {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  WriteFile(file, std::string(100000, 'y'));
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_TRUE(checker.IsComplete(file.string(), hash));

  // A new modification time makes it read again.
  const timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 1, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
  EXPECT_FALSE(checker.IsComplete(file.string(), hash));
}

}  // namespace
}  // namespace http_stream
