// Loads libzmplayer.so the way the program does (dlopen + "CreatePlayer2") and gives each test a
// player whose audio goes to SDL's disk driver, captured in a file of the test's own.

#ifndef ENGINE_TESTS_PLAYER_FIXTURE_H_
#define ENGINE_TESTS_PLAYER_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/interfaces/media_player.h"
#include "engine/tests/event_recorder.h"
#include "engine/tests/file_stream.h"

namespace zmplayer::testing {

class PlayerFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates the player (done by SetUp; again after ReleasePlayer).
  void CreatePlayer();
  void ReleasePlayer();
  // A tone file in the test's folder, wrapped in a stream the test holds one reference to.
  FileStream* MakeToneStream(const std::string& name,
                             const std::string& codecArgs,
                             double seconds,
                             int frequency,
                             int secondFrequency = 0,
                             int sampleRate = 44100);
  std::vector<int16_t> Capture() const;
  static void Sleep(std::chrono::milliseconds delay);

  std::filesystem::path dir_;
  std::filesystem::path capturePath_;
  void* library_ = nullptr;
  CreatePlayer2Function* create_ = nullptr;
  EventRecorder* events_ = nullptr;
  IMediaPlayer* player_ = nullptr;
  std::vector<FileStream*> streams_;
};

}  // namespace zmplayer::testing

#endif  // ENGINE_TESTS_PLAYER_FIXTURE_H_
