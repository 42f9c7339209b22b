/*
 * Drives MainFormLogic through a real DLNAPlayer whose engine is a FakeMediaPlayer, with
 * FakePlayerCommands and RecordingView recording what the logic asks of the renderer and the
 * window. Engine and UPnP events are sent from a separate std::thread and loop_ then runs the
 * posted work, so tests check that handlers act only on the loop and in order. Timer tests advance
 * loop_'s clock with FastForwardBy instead of sleeping. ProgressPos and SeekTarget are checked on
 * their own as pure functions, including values whose 64-bit product would overflow.
 */
#include "ui/main_form_logic.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/manual_task_runner.h"
#include "base/trace.h"
#include "dlna_playback_control/dlna_player.h"
#include "dlna_playback_control/dlna_player_commands.h"
#include "dlna_playback_control/dlna_player_event_sink.h"
#include "dlna_playback_control/fake_media_player.h"
#include "ui/testing/fake_player_commands.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

using FakeCommands = fakes::FakePlayerCommands;

// Discrete view calls are recorded in order as strings in calls. Only the last value is kept for
// the sender line and for the progress and volume widgets, so tests can check both sequence and
// state.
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
  void SaveSettings() override { calls.push_back("Save"); }
  void Quit() override { calls.push_back("Quit"); }
  void ShowMessage(const std::string& title,
                   const std::string& text,
                   const std::string& button) override {
    calls.push_back("Message(" + title + "|" + text + "|" + button + ")");
  }
  // The progress display and the volume, as last set (-1: never).
  void SetTime(int64_t s) override { time = s; }
  void SetThumb(int pos) override { thumb = pos; }
  void SetCachePos(int pos) override { cache = pos; }
  void SetVolume(int v) override { volume = v; }
  void ShowMute(bool m) override { muted = m; }

  int64_t time = -1;
  int thumb = -1;
  int cache = -1;
  int volume = -1;
  bool muted = false;
};

class MainFormLogicTest : public testing::Test {
 protected:
  MainFormLogicTest() {
    player_.SetEngine(&engine_);
    engine_.ClearCalls();  // The volume and mute it was given when installed.
    logic_ = std::make_unique<MainFormLogic>(&commands_, &player_, &view_);
    player_.SetListener(logic_.get());
  }
  // Tear-down runs in reverse order: the listener is detached, then the logic destroyed, then the
  // engine removed, so no event reaches a destroyed logic.
  ~MainFormLogicTest() override {
    player_.SetListener(nullptr);
    logic_.reset();
    player_.SetEngine(nullptr);
  }

  // Delivers `f` from another thread, as the engine or the UPnP stack would, then runs the loop.
  template <class F>
  void FromOtherThread(F f) {
    // Joining before RunUntilIdle makes sure the handler has posted its task before the loop
    // drains.
    std::thread(f).join();
    loop_->RunUntilIdle();
  }
  // A song pushed and opened for a sender.
  void OpenSong() {
    // The new URI comes first, so the open moves the link from 2 to 3; OnStarted also cancels any
    // disconnect left pending by a previous case.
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
  // The title, the 205 s total and the sender come from the fake commands as the fixture leaves
  // them.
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

  // The default delay is 10 s. After 9 999 ms nothing has happened; one more millisecond fires
  // SetMobile, which disconnects once and hides the button.
  loop_->FastForwardBy(9'999ms);
  EXPECT_EQ(Count(commands_.calls, "Disconnect"), 0);
  loop_->FastForwardBy(1ms);
  EXPECT_EQ(Count(commands_.calls, "Disconnect"), 1);
  EXPECT_EQ(logic_->linkState(), 1);
  EXPECT_EQ(view_.senderLine, "DLNA设备已断开");
  EXPECT_EQ(view_.calls.back(), "DisconnectHidden");
}

TEST_F(MainFormLogicTest, GivenDisconnectDelayReplacesTheTenSeconds) {
  // The old listener is detached before the logic is replaced, so the player never calls into a
  // destroyed object.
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
  // Each case reopens a song, stops it and pushes again 5 s into the 10 s delay; the 20 s that
  // follow would pass the original deadline.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    OpenSong();
    FromOtherThread([this] { player_.sink()->OnStopped(0); });
    loop_->FastForwardBy(5s);
    // OnStarted cancels the timer outright. OnUpnpSetUri only moves the link to 2, so the timer
    // fires but SetMobile returns early.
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
  // The second pause finds playState_ already 1 and reports nothing. The end and the stop both
  // reset the display, but only the first reports the stop and arms the timer.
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
  // The fixture is reused across cases. Each OpenSong sets the link to 3 again so the sender text
  // is shown, and empty names leave the line empty.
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
  // The playing event reports once, between the two commands.
  EXPECT_EQ(commands_.calls, (std::vector<std::string>{"Play", "ReportPlaying", "Pause"}));

  commands_.calls.clear();
  logic_->OnVolumeControlChanged(70);
  // Volume 0 sends no MuteOff; only a positive volume unmutes first.
  logic_->OnVolumeControlChanged(0);
  EXPECT_EQ(commands_.calls,
            (std::vector<std::string>{"MuteOff", "SetVolume(70)", "SetVolume(0)"}));

  commands_.calls.clear();
  FromOtherThread([this] { logic_->OnDownloadFailed(); });
  EXPECT_EQ(commands_.calls, std::vector<std::string>{"Disconnect"});

  commands_.calls.clear();
  // A started renderer changes nothing; only false runs the quit sequence.
  FromOtherThread([this] { logic_->OnUPnPStateChanged(true); });
  EXPECT_TRUE(commands_.calls.empty());
  FromOtherThread([this] { logic_->OnUPnPStateChanged(false); });
  EXPECT_EQ(commands_.calls, (std::vector<std::string>{"Disconnect", "Shutdown"}));
  ASSERT_GE(view_.calls.size(), 2u);
  EXPECT_EQ(view_.calls[view_.calls.size() - 2], "Save");  // Settings first, then the loop ends.
  EXPECT_EQ(view_.calls.back(), "Quit");
  // The listener is gone: later engine events reach nobody.
  player_.sink()->OnOpened(0);
  loop_->RunUntilIdle();
  EXPECT_EQ(Count(view_.calls, "ShowPlaying"), 0);
}

TEST_F(MainFormLogicTest, EventsPostedBeforeDestructionAreDropped) {
  // The event is posted from another thread before the logic is destroyed; the weak pointer drops
  // it when the loop runs, so the view sees no call.
  std::thread([this] { player_.sink()->OnOpened(0); }).join();
  player_.SetListener(nullptr);
  logic_.reset();
  loop_->RunUntilIdle();
  EXPECT_TRUE(view_.calls.empty());
}

TEST(MainFormLogicMathTest, ProgressPositionsAndSeekTargets) {
  constexpr base::MediaTime kSong = base::MediaTimeFromSeconds(200);
  constexpr base::MediaTime kHuge = std::numeric_limits<base::MediaTime>::max();
  const struct {
    base::MediaTime value, duration;
    int pos;
  } kPositions[] = {
      {0, kSong, 0},
      {kSong / 2, kSong, 500},
      {kSong, kSong, 1000},
      {kSong + 1, kSong, -1},  // Past the end: outside the bar.
      {-1, kSong, -1},
      {kSong, 0, -1},  // No duration yet.
      {1'000'000'000'000'000'000, 4'000'000'000'000'000'000,
       250},  // value x 1000 overflows 64 bits.
  };
  // In the last case, 1e18 x 1000 needs more than 64 bits, yet the 128-bit product still gives
  // exactly 1e18 / 4e18 of 1000, which is 250.
  for (const auto& c : kPositions) {
    SCOPED_TRACE(testing::Message() << c.value << " of " << c.duration);
    EXPECT_EQ(MainFormLogic::ProgressPos(c.value, c.duration), c.pos);
  }

  const struct {
    base::MediaTime duration;
    int pos, maximum;
    base::MediaTime target;
  } kSeeks[] = {
      {kSong, 750, 1000, base::MediaTimeFromSeconds(150)},
      {kSong, 500, 0, 0},  // A bar without a range seeks to the start.
      {kSong, 0, 1000, 0},
      {kSong, 1000, 1000, kSong},
      {kHuge, 999, 1000, kHuge / 1000 * 999 + (kHuge % 1000) * 999 / 1000},  // No overflow.
  };
  // The huge case's target is floor(kHuge x 999 / 1000), written as quotient and remainder parts
  // so the expectation itself stays in 64 bits.
  for (const auto& c : kSeeks) {
    SCOPED_TRACE(testing::Message() << c.pos << "/" << c.maximum);
    EXPECT_EQ(MainFormLogic::SeekTarget(c.duration, c.pos, c.maximum), c.target);
  }
}

TEST_F(MainFormLogicTest, PositionMovesThumbAndTimeUnlessHeldOrDurationUnknown) {
  OpenSong();
  // The engine does not know the duration yet: position and buffered reports change nothing.
  FromOtherThread([this] {
    player_.sink()->OnPosition(0, base::MediaTimeFromSeconds(5));
    player_.sink()->OnBuffering(10, 20'000);
  });
  EXPECT_EQ(view_.thumb, -1);
  EXPECT_EQ(view_.cache, -1);
  EXPECT_EQ(view_.time, -1);

  // With a 200 s duration, 50 s maps to 50 x 1000 / 200 = 250 and the time label shows 50.
  engine_.duration = base::MediaTimeFromSeconds(200);
  std::thread([this] { player_.sink()->OnPosition(0, base::MediaTimeFromSeconds(50)); }).join();
  EXPECT_EQ(view_.thumb, -1);  // Widgets are touched only on the UI loop.
  loop_->RunUntilIdle();
  EXPECT_EQ(view_.thumb, 250);
  EXPECT_EQ(view_.time, 50);
  FromOtherThread([this] { player_.sink()->OnBuffering(40, 20'000); });  // 50 s + 20 s ready.
  // (50 s + 20 s) x 1000 / 200 = 350.
  EXPECT_EQ(view_.cache, 350);

  // The user holds the thumb: the time runs on, thumb and cache mark stay.
  logic_->OnProgressMouseDown();
  FromOtherThread([this] {
    player_.sink()->OnPosition(0, base::MediaTimeFromSeconds(100));
    player_.sink()->OnBuffering(60, 30'000);
  });
  EXPECT_EQ(view_.thumb, 250);
  EXPECT_EQ(view_.cache, 350);
  EXPECT_EQ(view_.time, 100);
  FromOtherThread([this] { player_.sink()->OnStopped(0); });  // The reset spares the held thumb.
  EXPECT_EQ(view_.thumb, 250);

  // A release at 750 of 1000 seeks to 150 s of the 200 s song and clears seeking_.
  logic_->OnProgressMouseUp(750, 1000);
  EXPECT_EQ(commands_.calls.back(),
            "Seek(" + std::to_string(base::MediaTimeFromSeconds(150)) + ")");
  EXPECT_FALSE(logic_->seeking());

  // Not held (the arrow keys): a move seeks at once. A report past the end leaves the thumb.
  logic_->OnProgressMoved(100, 1000);
  EXPECT_EQ(commands_.calls.back(), "Seek(" + std::to_string(base::MediaTimeFromSeconds(20)) + ")");
  // 201 s is past the end, so ProgressPos gives -1 and the thumb stays, while the time label still
  // shows 201.
  FromOtherThread([this] { player_.sink()->OnPosition(0, base::MediaTimeFromSeconds(201)); });
  EXPECT_EQ(view_.thumb, 250);
  EXPECT_EQ(view_.time, 201);
}

TEST_F(MainFormLogicTest, SeekUsesTheItemsDurationUntilTheEngineKnowsOne) {
  // While the engine reports 0, the item's 100 s is used, so 500 of 1000 seeks to 50 s. Once the
  // engine reports 300 s, that value wins and the seek goes to 150 s.
  commands_.duration = base::MediaTimeFromSeconds(100);
  engine_.duration = 0;
  logic_->OnProgressMouseDown();
  logic_->OnProgressMouseUp(500, 1000);
  EXPECT_EQ(commands_.calls.back(), "Seek(" + std::to_string(base::MediaTimeFromSeconds(50)) + ")");
  engine_.duration = base::MediaTimeFromSeconds(300);
  logic_->OnProgressMouseDown();
  logic_->OnProgressMouseUp(500, 1000);
  EXPECT_EQ(commands_.calls.back(),
            "Seek(" + std::to_string(base::MediaTimeFromSeconds(150)) + ")");
}

TEST_F(MainFormLogicTest, DurationUpdateTracesAndSetsTotalOnlyWithoutTheItemsDuration) {
  std::vector<std::string> traces;
  // Trace lines are captured so the handler's trace can be checked in every case, including those
  // that set no total.
  base::SetTraceSinkForTesting([&](std::string_view line) { traces.emplace_back(line); });
  const struct {
    base::MediaTime itemDuration, reported;
    int64_t total;  // -1: the total time is left alone.
  } kCases[] = {
      {base::MediaTimeFromSeconds(205), base::MediaTimeFromSeconds(180), -1},
      {0, base::MediaTimeFromSeconds(180), 180},
      {-1, base::MediaTimeFromMilliseconds(61'500), 61},
      {0, -base::MediaTimeFromSeconds(1), -1},  // -1 s means unknown.
  };
  // An item duration of 205 s keeps the total; 0 and -1 let the update through. 61.5 s shows as
  // 61, and a reported -1 s converts to -1, so nothing is shown.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.reported);
    commands_.duration = c.itemDuration;
    view_.calls.clear();
    traces.clear();
    FromOtherThread([&] { player_.sink()->OnDuration(0, c.reported); });
    EXPECT_EQ(traces, std::vector<std::string>{"void MainForm::OnDurationUpdate{ duration(" +
                                               std::to_string(c.reported) + ") }"});
    EXPECT_EQ(view_.calls,
              c.total < 0 ? std::vector<std::string>{}
                          : std::vector<std::string>{"Total(" + std::to_string(c.total) + ")"});
  }
  // The sink is removed so later code does not write into the vector after it is destroyed.
  base::SetTraceSinkForTesting(nullptr);
}

TEST_F(MainFormLogicTest, MuteFollowsThePlayersEventsNotTheClick) {
  logic_->OnVolumeIndicatorClicked();
  EXPECT_EQ(commands_.calls, std::vector<std::string>{"MuteOn"});
  EXPECT_FALSE(view_.muted);  // Only the player's event changes the speaker.

  FromOtherThread([this] { player_.SetMute(1); });
  EXPECT_TRUE(view_.muted);
  EXPECT_TRUE(logic_->muted());
  // muted_ is now true, so the click sends MuteOff.
  logic_->OnVolumeIndicatorClicked();
  EXPECT_EQ(commands_.calls.back(), "MuteOff");

  // A volume of 0 keeps the mute shown; any other volume from the player clears it.
  FromOtherThread([this] { player_.SetVolume(0); });
  EXPECT_TRUE(view_.muted);
  EXPECT_EQ(view_.volume, 0);
  EXPECT_EQ(logic_->volume(), 0);
  FromOtherThread([this] { player_.SetVolume(250); });  // The player clamps to 100.
  EXPECT_FALSE(view_.muted);
  EXPECT_EQ(view_.volume, 100);
  EXPECT_EQ(logic_->volume(), 100);
}

TEST_F(MainFormLogicTest, EngineLoadFailureShowsTheMessageBoxOnTheUiLoop) {
  // The event is delivered through NotifyListener from another thread, and nothing is shown until
  // the loop runs the posted handler.
  std::thread([this] { player_.NotifyListener([](auto* l) { l->OnEngineLoadFailed(); }); }).join();
  EXPECT_TRUE(view_.calls.empty());
  loop_->RunUntilIdle();
  EXPECT_EQ(view_.calls,
            std::vector<std::string>{
                "Message(加载错误|加载ZMPlayer.dll失败，请重新安装Zemor播放器。|确定)"});
}

}  // namespace
}  // namespace ui
