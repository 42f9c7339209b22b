// The temporary media folder as a cache: an item whose complete file an earlier run left plays
// from it with no HTTP request, and the folder is kept under the cap set in dlna.ini.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/playback/playback_fixture.h"

namespace playback_test {
namespace {

namespace fs = std::filesystem;

using PlaybackCacheTest = PlaybackFixture;

void WriteFile(const fs::path& path, const std::string& bytes, time_t accessed) {
  std::ofstream(path, std::ios::binary) << bytes;
  const timespec times[2] = {{accessed, 0}, {accessed, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

TEST_F(PlaybackCacheTest, FileOfAnEarlierRunPlaysWithoutARequestAndTheFolderKeepsItsCap) {
  ZEMOR_SKIP_IF_NO_NETNS();
  ASSERT_NO_FATAL_FAILURE(SetUpNetwork());
  Tone tone = MakeTone("/tone.mp3", 3.0, 440.0);
  ASSERT_TRUE(tone.bytes);

  // What an earlier run left: this item's complete file, two older items of 600 kB each and a
  // file that is not ours. The cap is 1 MiB.
  const fs::path item = TempFile(tone.md5Hex);
  const fs::path folder = item.parent_path();
  fs::create_directories(folder);
  fs::create_directories(temp_->path() / "data" / "ZeMor8");
  std::ofstream(temp_->path() / "data" / "ZeMor8" / "dlna.ini") << "[DLNA]\nTempCacheLimitMB=1\n";
  WriteFile(item, *tone.bytes, 300);
  const std::string stale(600 * 1000, 's');
  const fs::path oldest = folder / (std::string(32, 'a') + ".zm!");
  const fs::path older = folder / (std::string(32, 'b') + ".zm!");
  const fs::path notOurs = folder / "notes.txt";
  WriteFile(oldest, stale, 100);
  WriteFile(older, stale, 200);
  WriteFile(notOurs, stale, 50);

  ASSERT_NO_FATAL_FAILURE(StartRunner());
  ASSERT_TRUE(
      PushAndPlay(server_.Url("/tone.mp3"),
                  PhoneMetadata("Tone", tone.md5Hex, 3, static_cast<int64_t>(tone.bytes->size()))));
  EXPECT_TRUE(WaitForLog("view: playing", 0, Millis(10000))) << runner_.Stderr();
  EXPECT_TRUE(WaitForRelTime(1, Millis(10000))) << runner_.Stderr();
  EXPECT_TRUE(server_.Requests().empty());

  EXPECT_FALSE(fs::exists(oldest));
  EXPECT_TRUE(fs::exists(older));
  EXPECT_TRUE(fs::exists(item));
  EXPECT_TRUE(fs::exists(notOurs));

  std::optional<test_support::ExitStatus> status = StopRunner();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->Success()) << status->ToString() << runner_.Stderr();
  // The sound is the item's.
  PcmSummary pcm = AnalysePcm(PcmFile());
  EXPECT_NEAR(pcm.frequencyHz, 440.0, 10.0);
}

}  // namespace
}  // namespace playback_test
