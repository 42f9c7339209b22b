#include "ui/main_form_logic.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/manual_task_runner.h"
#include "dlna_playback_control/dlna_player.h"
#include "dlna_playback_control/dlna_player_commands.h"
#include "dlna_playback_control/dlna_player_event_sink.h"
#include "dlna_playback_control/fake_media_player.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

class FakeCommands : public dlna::DLNAPlayerCommands {
 public:
  std::vector<std::string> calls;
  std::string title = "晴天";
  std::string userName = "小明";
  std::string phoneName = "Pixel";
  base::MediaTime duration = base::MediaTimeFromSeconds(205);

  void Play() override { calls.push_back("Play"); }
  void Seek(base::MediaTime) override { calls.push_back("Seek"); }
  void Pause() override { calls.push_back("Pause"); }
  void MuteOn() override { calls.push_back("MuteOn"); }
  void MuteOff() override { calls.push_back("MuteOff"); }
  void SetVolume(int v) override { calls.push_back("SetVolume(" + std::to_string(v) + ")"); }
  void Stop() override { calls.push_back("Stop"); }
  void Disconnect() override { calls.push_back("Disconnect"); }
  void ReportStopped() override { calls.push_back("ReportStopped"); }
  void ReportPlayStateChanged(bool paused) override {
    calls.push_back(paused ? "ReportPaused" : "ReportPlaying");
  }
  void Shutdown() override { calls.push_back("Shutdown"); }
  std::string GetTitle() override { return title; }
  std::string GetUserName() override { return userName; }
  std::string GetPhoneName() override { return phoneName; }
  base::MediaTime GetResourceDuration() override { return duration; }
};

class RecordingView : public MainFormView {
 public:
  std::vector<std::string> calls;
  std::string senderLine;

  void EnsureTrayIcon() override { calls.push_back("Tray"); }
  void ShowSong(const std::string& title) override { calls.push_back("Song(" + title + ")"); }
  void SetTotalTime(int64_t s) override { calls.push_back("Total(" + std::to_string(s) + ")"); }
  void SetSenderLine(const std::string& text) override { senderLine = text; }
  void ShowPlaying() override { calls.push_back("ShowPlaying"); }
  void ResetDisplay() override { calls.push_back("Reset"); }
  void SetDisconnectButtonVisible(bool v) override {
    calls.push_back(v ? "DisconnectShown" : "DisconnectHidden");
  }
  void HideWindow() override { calls.push_back("Hide"); }
  void Quit() override { calls.push_back("Quit"); }
};

class MainFormLogicTest : public testing::Test {
 protected:
  MainFormLogicTest() {
    player_.SetEngine(&engine_);
    logic_ = std::make_unique<MainFormLogic>(&commands_, &player_, &view_);
    player_.SetListener(logic_.get());
  }
  ~MainFormLogicTest() override {
    player_.SetListener(nullptr);
    logic_.reset();
    player_.SetEngine(nullptr);
  }

  // Delivers `f` from another thread, as the engine or the UPnP stack would, then runs the loop.
  template <class F>
  void FromOtherThread(F f) {
    std::thread(f).join();
    loop_->RunUntilIdle();
  }
  // A song pushed and opened for a sender.
  void OpenSong() {
    FromOtherThread([this] { logic_->OnUpnpSetUri(); });
    FromOtherThread([this] {
      player_.sink()->OnStarted(0);
      player_.sink()->OnOpened(0);
      player_.sink()->OnPlaying(0);
    });
  }
  int Count(const std::vector<std::string>& calls, const std::string& what) {
    return static_cast<int>(std::count(calls.begin(), calls.end(), what));
  }

 public:
  std::shared_ptr<base::ManualTaskRunner> loop_ = base::ManualTaskRunner::Create();
  dlna::FakeMediaPlayer engine_;
  dlna::DLNAPlayer player_;
  FakeCommands commands_;
  RecordingView view_;
  std::unique_ptr<MainFormLogic> logic_;
};

TEST_F(MainFormLogicTest, SongOpensStopsAndDisconnectsTenSecondsLater) {
  FromOtherThread([this] { logic_->OnUpnpSetUri(); });
  EXPECT_EQ(logic_->linkState(), 2);
  EXPECT_TRUE(view_.calls.empty());  // A new URI changes nothing on screen.

  std::thread([this] { player_.sink()->OnOpened(0); }).join();
  EXPECT_EQ(logic_->linkState(), 2);  // Not yet: it runs on the UI loop.
  loop_->RunUntilIdle();
  EXPECT_EQ(view_.calls,
            (std::vector<std::string>{"Tray", "Song(晴天)", "Total(205)", "ShowPlaying"}));
  EXPECT_EQ(view_.senderLine, "小明的手机");
  EXPECT_EQ(logic_->linkState(), 3);
  EXPECT_EQ(logic_->playState(), 0);
  EXPECT_EQ(engine_.calls(), std::vector<std::string>{"SetVolume(50)"});  // The control's value.

  FromOtherThread([this] { player_.sink()->OnStopped(0); });
  EXPECT_EQ(commands_.calls, std::vector<std::string>{"ReportStopped"});
  EXPECT_EQ(logic_->linkState(), 4);
  EXPECT_EQ(logic_->playState(), 2);
  EXPECT_EQ(view_.senderLine, "缓冲中");
  EXPECT_TRUE(logic_->disconnectPending());

  loop_->FastForwardBy(9'999ms);
  EXPECT_EQ(Count(commands_.calls, "Disconnect"), 0);
  loop_->FastForwardBy(1ms);
  EXPECT_EQ(Count(commands_.calls, "Disconnect"), 1);
  EXPECT_EQ(logic_->linkState(), 1);
  EXPECT_EQ(view_.senderLine, "DLNA设备已断开");
  EXPECT_EQ(view_.calls.back(), "DisconnectHidden");
}

TEST_F(MainFormLogicTest, GivenDisconnectDelayReplacesTheTenSeconds) {
  player_.SetListener(nullptr);
  logic_ = std::make_unique<MainFormLogic>(&commands_, &player_, &view_, 1500ms);
  player_.SetListener(logic_.get());
  OpenSong();
  FromOtherThread([this] { player_.sink()->OnStopped(0); });
  loop_->FastForwardBy(1'499ms);
  EXPECT_EQ(Count(commands_.calls, "Disconnect"), 0);
  loop_->FastForwardBy(1ms);
  EXPECT_EQ(Count(commands_.calls, "Disconnect"), 1);
  EXPECT_EQ(logic_->linkState(), 1);
}

TEST_F(MainFormLogicTest, NewPushWithinTenSecondsCancelsTheDisconnect) {
  const struct {
    const char* what;
    std::function<void(MainFormLogicTest*)> push;
  } kCases[] = {
      {"a new song starts", [](MainFormLogicTest* t) { t->player_.sink()->OnStarted(1); }},
      {"only a new URI", [](MainFormLogicTest* t) { t->logic_->OnUpnpSetUri(); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    OpenSong();
    FromOtherThread([this] { player_.sink()->OnStopped(0); });
    loop_->FastForwardBy(5s);
    FromOtherThread([&] { c.push(this); });
    loop_->FastForwardBy(20s);
    EXPECT_EQ(Count(commands_.calls, "Disconnect"), 0);
    EXPECT_NE(logic_->linkState(), 1);
    commands_.calls.clear();
  }
}

TEST_F(MainFormLogicTest, PlayerReportsReachTheRendererOnce) {
  OpenSong();
  commands_.calls.clear();
  FromOtherThread([this] {
    player_.sink()->OnPaused(0);
    player_.sink()->OnPaused(0);
    player_.sink()->OnPlaying(0);
    player_.sink()->OnEnded(0);  // Natural end: ended, then stopped.
    player_.sink()->OnStopped(0);
  });
  EXPECT_EQ(commands_.calls,
            (std::vector<std::string>{"ReportPaused", "ReportPlaying", "ReportStopped"}));
  EXPECT_EQ(logic_->linkState(), 4);
  loop_->FastForwardBy(10s);
  EXPECT_EQ(Count(commands_.calls, "Disconnect"), 1);  // One timer, not two.
}

TEST_F(MainFormLogicTest, SenderTextPrefersUserNameThenPhoneName) {
  const struct {
    std::string user, phone, line;
  } kCases[] = {{"小明", "Pixel", "小明的手机"}, {"", "Pixel", "Pixel的手机"}, {"", "", ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    commands_.userName = c.user;
    commands_.phoneName = c.phone;
    OpenSong();
    EXPECT_EQ(view_.senderLine, c.line);
  }
}

TEST_F(MainFormLogicTest, ClicksFailuresAndQuit) {
  logic_->OnPlayPauseClicked();  // Stopped: play.
  player_.sink()->OnPlaying(0);
  loop_->RunUntilIdle();
  logic_->OnPlayPauseClicked();  // Playing: pause.
  EXPECT_EQ(commands_.calls, (std::vector<std::string>{"Play", "ReportPlaying", "Pause"}));

  commands_.calls.clear();
  logic_->OnVolumeControlChanged(70);
  logic_->OnVolumeControlChanged(0);
  EXPECT_EQ(commands_.calls,
            (std::vector<std::string>{"MuteOff", "SetVolume(70)", "SetVolume(0)"}));

  commands_.calls.clear();
  FromOtherThread([this] { logic_->OnDownloadFailed(); });
  EXPECT_EQ(commands_.calls, std::vector<std::string>{"Disconnect"});

  commands_.calls.clear();
  FromOtherThread([this] { logic_->OnUPnPStateChanged(true); });
  EXPECT_TRUE(commands_.calls.empty());
  FromOtherThread([this] { logic_->OnUPnPStateChanged(false); });
  EXPECT_EQ(commands_.calls, (std::vector<std::string>{"Disconnect", "Shutdown"}));
  EXPECT_EQ(view_.calls.back(), "Quit");
  // The listener is gone: later engine events reach nobody.
  player_.sink()->OnOpened(0);
  loop_->RunUntilIdle();
  EXPECT_EQ(Count(view_.calls, "ShowPlaying"), 0);
}

TEST_F(MainFormLogicTest, EventsPostedBeforeDestructionAreDropped) {
  std::thread([this] { player_.sink()->OnOpened(0); }).join();
  player_.SetListener(nullptr);
  logic_.reset();
  loop_->RunUntilIdle();
  EXPECT_TRUE(view_.calls.empty());
}

}  // namespace
}  // namespace ui
