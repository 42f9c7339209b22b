/*
 * Tests the temp-file helpers against a private folder. The fixture points XDG_DATA_HOME and
 * XDG_CACHE_HOME into that folder, so both the settings file the tests write and the default cache
 * folder stay inside it. The tests cover path naming from settings, hashing with and without a
 * stop flag, and CompleteFileChecker's memory across file changes and deletions. They also check
 * the access-time-ordered trim with its cap and kept file.
 */
#include "http_stream/temp_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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
    // The settings file is written under this folder, so it has to exist before WriteIni.
    std::filesystem::create_directories(folder_ / "data" / "ZeMor8");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void WriteIni(const std::string& text) {
    // Each call replaces the whole settings file; TempFolder reads it again on every call.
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
  // A configured path comes back with one trailing slash, whether or not it had one. An empty
  // value, another section or an empty file all fall back to the default folder.
  for (const auto& c : kCases) {
    std::string ini = c.ini;
    if (size_t at = ini.find("MEDIA"); at != std::string::npos) {
      ini.replace(at, 5, media);
    }
    SCOPED_TRACE(ini);
    WriteIni(ini);
    EXPECT_EQ(TempFilePath(hash), c.expectedFolder + hex + ".zm!");
  }
  // The fallbacks above have created the default folder as a side effect.
  EXPECT_TRUE(std::filesystem::is_directory(defaultFolder));
  EXPECT_EQ(TempFilePath(base::MD5Digest{}),
            defaultFolder + "/00000000000000000000000000000000.zm!");

  // TempFolder returns this 301-character value shortened to "/" plus 258 letters.
  WriteIni("[DownloadConfigSection]\r\nTempPath=/" + std::string(300, 'a') + "\r\n");
  EXPECT_EQ(TempFolder(), "/" + std::string(258, 'a'));
}

TEST_F(TempFileTest, HashesAFileOnceAndRemembersItUntilItChanges) {
  // 300000 bytes span four full 64 KiB blocks and a 37856-byte tail, so HashFile takes several
  // rounds before the zero-byte read.
  const std::string content(300000, 'x');
  const base::MD5Digest hash = base::MD5Sum(content);
  const std::filesystem::path file = folder_ / "a.zm!";
  WriteFile(file, content);

  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(HashFile(fd), hash);
  const std::atomic<bool> stop{true};
  // The flag is already set, so HashFile gives up before its first read.
  EXPECT_EQ(HashFile(fd, &stop), std::nullopt);
  close(fd);

  CompleteFileChecker checker;
  EXPECT_FALSE(checker.IsVerified(file.string(), hash)) << "never seen: must be read first";
  checker.Remember(file.string(), hash);
  EXPECT_TRUE(checker.IsVerified(file.string(), hash));
  EXPECT_FALSE(checker.IsVerified(file.string(), base::MD5Sum("other")));
  EXPECT_FALSE(checker.IsVerified((folder_ / "missing").string(), hash));
  // A zero hash is not recorded, and it can never verify.
  checker.Remember(file.string(), base::MD5Digest{});
  EXPECT_FALSE(checker.IsVerified(file.string(), base::MD5Digest{}));

  // A new modification time (a download that rewrote it) forgets the verification.
  struct stat before = {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  // The access time stays; only the modification time moves 1 s later, enough to differ from the
  // stored entry.
  const timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec + 1, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
  EXPECT_FALSE(checker.IsVerified(file.string(), hash));
  // A play only touches the access time: still verified.
  checker.Remember(file.string(), hash);
  MarkPlayed(file.string());
  EXPECT_TRUE(checker.IsVerified(file.string(), hash));

  // Files deleted since (by the cache trim) are forgotten as new ones come: a long session
  // holds one entry per file on disk, not one per item it ever played.
  for (int i = 0; i < 50; ++i) {
    const std::filesystem::path item = folder_ / ("item" + std::to_string(i) + ".zm!");
    WriteFile(item, "item " + std::to_string(i));
    checker.Remember(item.string(), base::MD5Sum("item " + std::to_string(i)));
    std::filesystem::remove(item);
  }
  EXPECT_EQ(checker.RememberedCount(), 2u) << "the first file and the last item";
  EXPECT_TRUE(checker.IsVerified(file.string(), hash));
}

TEST_F(TempFileTest, TrimDeletesTheLeastRecentlyPlayedMediaFilesDownToTheCap) {
  auto name = [](char digit) { return std::string(32, digit) + ".zm!"; };
  const struct {
    std::string name;
    int64_t size;
    time_t played;  // Access time, seconds.
  } kFiles[] = {
      {name('1'), 400, 100},  // Oldest: goes first.
      {name('2'), 400, 300},
      {name('3'), 400, 50},   // Older still, but the current item: stays.
      {name('4'), 400, 200},  // Second oldest: goes too.
      {name('5'), 400, 400},
      {"notes.txt", 5000, 1},                    // Not a media file: never touched.
      {std::string(32, 'A') + ".zm!", 5000, 1},  // Upper case is not our name either.
  };
  // Both times are set, but only the access time ranks a file for the trim.
  for (const auto& f : kFiles) {
    const std::filesystem::path path = folder_ / f.name;
    WriteFile(path, std::string(static_cast<size_t>(f.size), 'z'));
    const timespec times[2] = {{f.played, 0}, {f.played, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  const std::string current = (folder_ / name('3')).string();

  // The five media files total 5 × 400 = 2000, which is not over a cap of 2000; the two other
  // files are never counted.
  EXPECT_EQ(TrimTempFolder(folder_.string(), 2000, {current}), 0) << "under the cap";
  // Order by access time is 3, 1, 4, 2, 5. 3 is kept, deleting 1 leaves 1600, and deleting 4
  // leaves 1200, which ends the loop.
  EXPECT_EQ(TrimTempFolder(folder_.string(), 1200, {current}), 2);
  for (const auto& f : kFiles) {
    SCOPED_TRACE(f.name);
    const bool gone = f.name == name('1') || f.name == name('4');
    EXPECT_EQ(std::filesystem::exists(folder_ / f.name), !gone);
  }
  // Playing an old file moves it to the back of the line.
  MarkPlayed((folder_ / name('2')).string());
  // Order is now 3, 5, 2. 3 is kept, and deleting 5 brings 1200 down to 800.
  EXPECT_EQ(TrimTempFolder(folder_.string(), 800, {current}), 1);
  EXPECT_FALSE(std::filesystem::exists(folder_ / name('5')));
  EXPECT_TRUE(std::filesystem::exists(folder_ / name('2')));
  // Even a cap of zero keeps the current item.
  EXPECT_EQ(TrimTempFolder(folder_.string(), 0, {current}), 1);
  EXPECT_TRUE(std::filesystem::exists(current));
  EXPECT_EQ(TrimTempFolder((folder_ / "missing").string(), 0, {}), 0);
}

}  // namespace
}  // namespace http_stream
