/*
 * Tests PlayerEngineLibrary against two folders that cannot supply an engine, one empty and one
 * whose engine file name points at a library without the factory symbol, and checks that the
 * player's placeholder stays installed throughout. When a built engine sits next to the test
 * binary, a second test checks three things: loading replaces the placeholder, a volume change
 * reaches both the engine and the listener, and destroying the library installs a different, fresh
 * placeholder. TempFolder gives each case its own scratch directory, which is removed on
 * destruction.
 */
#include "dlna_playback_control/player_engine_library.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/paths.h"
#include "dlna_playback_control/dlna_player.h"
#include "dlna_playback_control/dlna_player_listener.h"

namespace dlna {
namespace {

namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder() {
    // The process id plus a per-process counter keeps the two folders of one test, and folders of
    // test processes running at the same time, from colliding.
    static int counter = 0;
    path_ = fs::temp_directory_path() /
            ("zemor-engine-lib-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    // The error_code overload is used so that a failed cleanup cannot throw out of a destructor.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class VolumeListener : public DLNAPlayerListener {
 public:
  void OnVolumeChanged(int32_t volume) override { last = volume; }
  // -1 means no notification yet, so any real volume from 0 to 100 stands out.
  std::atomic<int32_t> last{-1};
};

TEST(PlayerEngineLibraryTest, BrokenOrMissingEngineLeavesThePlaceholder) {
  TempFolder empty;
  TempFolder noExport;
  // Any shared library without "CreatePlayer2" under the engine's file name.
  fs::create_symlink("/lib/x86_64-linux-gnu/libm.so.6", noExport.path() / "libzmplayer.so");
  for (const fs::path& folder : {empty.path(), noExport.path()}) {
    SCOPED_TRACE(folder.string());
    DLNAPlayer player;
    ComPtr<IMediaPlayer> before = player.engine();
    {
      PlayerEngineLibrary library(&player, folder);
      EXPECT_FALSE(library.loaded());
      EXPECT_EQ(player.engine().get(), before.get());
      player.engine()->Play();  // Does nothing, harmlessly.
    }
    // A library that never loaded is expected to leave the original placeholder in place when
    // destroyed, unlike the loaded case below, where a new one appears.
    EXPECT_EQ(player.engine().get(), before.get());
  }
}

TEST(PlayerEngineLibraryTest, LoadsTheRealEngineAndUnloadsItToAPlaceholder) {
  fs::path folder = base::ExecutableFolder();
  if (!fs::exists(folder / kEngineLibraryFileName)) {
    GTEST_SKIP() << "the engine library is not built next to the test";
  }
  DLNAPlayer player;
  VolumeListener listener;
  player.SetListener(&listener);
  ComPtr<IMediaPlayer> placeholder = player.engine();
  {
    PlayerEngineLibrary library(&player, folder);
    ASSERT_TRUE(library.loaded());
    EXPECT_NE(player.engine().get(), placeholder.get());
    player.SetVolume(37);
    EXPECT_EQ(player.engine()->GetVolume(), 37);
    // The volume only reaches the listener if the engine's notifications were routed to
    // DLNAPlayer's sink.
    EXPECT_EQ(listener.last, 37);
    EXPECT_EQ(player.GetDuration(), 0);  // Nothing open.
  }
  ComPtr<IMediaPlayer> after = player.engine();
  EXPECT_NE(after.get(), placeholder.get());
  EXPECT_EQ(after->Reserved19(), E_FAIL);  // A fresh placeholder.
  // The listener is a local that is destroyed before the player, so the player must stop pointing
  // at it first.
  player.SetListener(nullptr);
}

}  // namespace
}  // namespace dlna
