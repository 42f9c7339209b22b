/*
 * Stands in for the DLNA player manager in window tests: each command it receives is appended to
 * `calls` as a string, in the order received, with its argument where it has one, so tests can
 * check both sequence and count. The getters just return public fields that a test can change
 * before acting.
 */
#ifndef UI_TESTING_FAKE_PLAYER_COMMANDS_H_
#define UI_TESTING_FAKE_PLAYER_COMMANDS_H_

#include <algorithm>
#include <string>
#include <vector>

#include "dlna_playback_control/dlna_player_commands.h"

namespace ui::fakes {

// The player manager as the window's tests see it: records each command ("Play", "Seek(50)",
// "SetVolume(70)", ...) and answers the item's fields. Main thread.
class FakePlayerCommands : public dlna::DLNAPlayerCommands {
 public:
  std::vector<std::string> calls;
  std::string title = "晴天";
  std::string userName = "小明";
  std::string phoneName = "Pixel";
  base::MediaTime duration = base::MediaTimeFromSeconds(205);

  // Counts exact matches only, so "Seek(50)" and "Seek(60)" are counted separately.
  int Count(const std::string& call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
  }

  void Play() override { calls.push_back("Play"); }
  void Seek(base::MediaTime position) override {
    // The position is written as std::to_string renders it, so a test must expect that exact text.
    calls.push_back("Seek(" + std::to_string(position) + ")");
  }
  void Pause() override { calls.push_back("Pause"); }
  void MuteOn() override { calls.push_back("MuteOn"); }
  void MuteOff() override { calls.push_back("MuteOff"); }
  void SetVolume(int v) override { calls.push_back("SetVolume(" + std::to_string(v) + ")"); }
  void Stop() override { calls.push_back("Stop"); }
  void Disconnect() override { calls.push_back("Disconnect"); }
  void ReportStopped() override { calls.push_back("ReportStopped"); }
  // One call records one of two strings, which lets tests tell which state was reported.
  void ReportPlayStateChanged(bool paused) override {
    calls.push_back(paused ? "ReportPaused" : "ReportPlaying");
  }
  void Shutdown() override { calls.push_back("Shutdown"); }
  std::string GetTitle() override { return title; }
  std::string GetUserName() override { return userName; }
  std::string GetPhoneName() override { return phoneName; }
  base::MediaTime GetResourceDuration() override { return duration; }
};

}  // namespace ui::fakes

#endif  // UI_TESTING_FAKE_PLAYER_COMMANDS_H_
