/*
 * Prepares each playback test. SetUp makes a private temporary folder, points SDL's disk audio
 * driver at a capture file inside it, loads the engine library and resolves its create function,
 * then builds the event recorder and a player wired to it. The test's streams are owned through
 * streams_. TearDown releases the player first, then checks and drops the test's references,
 * unloads the library and deletes the folder.
 */
#include "engine/tests/player_fixture.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <thread>

#include "engine/tests/test_media.h"

namespace zmplayer::testing {

void PlayerFixture::SetUp() {
  // mkdtemp fills in the XXXXXX suffix in place, so `pattern` names the created folder afterwards.
  char pattern[] = "/tmp/zmplayer-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir_ = pattern;
  capturePath_ = dir_ / "capture.raw";
  // Set before the library loads and before any player exists, so its audio goes to this test's
  // own file.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", capturePath_.c_str(), 1);
  // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than mid-test.
  library_ = dlopen(ZMPLAYER_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library_, nullptr) << dlerror();
  create_ = reinterpret_cast<CreatePlayer2Function*>(dlsym(library_, kCreatePlayer2Symbol));
  ASSERT_NE(create_, nullptr);
  // Starts with the single reference that TearDown releases.
  events_ = new EventRecorder;
  CreatePlayer();
}

void PlayerFixture::CreatePlayer() {
  ASSERT_EQ(create_(&player_, events_, nullptr), S_OK);
  ASSERT_NE(player_, nullptr);
  IMediaPlayerNotifySource* source = nullptr;
  ASSERT_EQ(
      player_->QueryInterface(kIidIMediaPlayerNotifySource, reinterpret_cast<void**>(&source)),
      S_OK);
  // The same recorder also takes notify callbacks; the source interface is released once it is
  // wired.
  source->SetNotify(events_);
  source->Release();
}

void PlayerFixture::ReleasePlayer() {
  if (player_) {
    player_->Release();
    player_ = nullptr;
  }
}

void PlayerFixture::TearDown() {
  // The player goes first, so it can drop its stream and sink references before their counts are
  // checked.
  ReleasePlayer();
  for (FileStream* stream : streams_) {
    EXPECT_EQ(stream->refCount(), 1u) << "the engine kept a stream reference";
    stream->Release();
  }
  if (events_) {
    EXPECT_EQ(events_->refCount(), 1u) << "the engine kept the events sink";
    events_->Release();
  }
  if (library_) {
    // Closed last, after the player, whose code lives in the library, is gone.
    dlclose(library_);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

FileStream* PlayerFixture::MakeToneStream(const std::string& name,
                                          const std::string& codecArgs,
                                          double seconds,
                                          int frequency,
                                          int secondFrequency,
                                          int sampleRate) {
  const std::filesystem::path file = dir_ / name;
  // The test gets nullptr and a non-fatal failure; callers ASSERT_NE on the result.
  if (!MakeTone(file, codecArgs, seconds, frequency, secondFrequency, sampleRate)) {
    ADD_FAILURE() << "ffmpeg could not make " << name;
    return nullptr;
  }
  streams_.push_back(new FileStream(file));
  return streams_.back();
}

std::vector<int16_t> PlayerFixture::Capture() const {
  // Tests call this after ReleasePlayer, once the player is done with the device.
  return LoadCapture(capturePath_);
}

void PlayerFixture::Sleep(std::chrono::milliseconds delay) {
  std::this_thread::sleep_for(delay);
}

}  // namespace zmplayer::testing
