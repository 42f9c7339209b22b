#include "tools/dev_runner/dev_runner_player.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/manual_task_runner.h"
#include "upnp/upnp_render_control.h"

namespace dev_runner {
namespace {

// Records the reports instead of passing them to a renderer.
class RecordingControl : public upnp::UPnPRenderControl {
 public:
  RecordingControl() : upnp::UPnPRenderControl(nullptr) {}
  void OnStopped() override { reports.push_back("stopped"); }
  void OnPlayStateChanged(bool paused) override {
    reports.push_back(paused ? "paused" : "playing");
  }
  void OnVolumeChanged(int volume) override {
    reports.push_back("volume " + std::to_string(volume));
  }
  void OnMuteChanged(bool mute) override { reports.push_back(mute ? "mute" : "unmute"); }

  std::vector<std::string> reports;
};

class DevRunnerPlayerTest : public testing::Test {
 protected:
  std::shared_ptr<base::ManualTaskRunner> loop_ = base::ManualTaskRunner::Create();
  RecordingControl control_;
  DevRunnerPlayer player_{loop_, [this] { return &control_; }, loop_.get()};
};

int64_t Seconds(base::MediaTime t) {
  return base::MediaTimeToSeconds(t);
}

TEST_F(DevRunnerPlayerTest, PositionFollowsPlayPauseSeekAndEnds) {
  player_.SetUri("http://h/a.mp3",
                 "<DIDL-Lite><item><res duration=\"0:01:00.000\">http://h/a.mp3</res></item>"
                 "</DIDL-Lite>");
  EXPECT_EQ(Seconds(player_.GetDuration()), 60);
  player_.Play();
  loop_->FastForwardBy(base::TimeDelta(10'000));
  EXPECT_TRUE(player_.IsPlaying());
  EXPECT_EQ(Seconds(player_.GetPosition()), 10);
  player_.Pause();
  loop_->FastForwardBy(base::TimeDelta(5'000));
  EXPECT_TRUE(player_.IsPaused());
  EXPECT_EQ(Seconds(player_.GetPosition()), 10);
  player_.Seek(base::MediaTimeFromSeconds(50));
  player_.Play();
  loop_->FastForwardBy(base::TimeDelta(5'000));
  EXPECT_EQ(Seconds(player_.GetPosition()), 55);
  loop_->FastForwardBy(base::TimeDelta(6'000));  // Past the end.
  EXPECT_TRUE(player_.IsStopped());
  EXPECT_EQ(player_.GetPosition(), 0);
  player_.ChangeVolume(20);
  player_.ChangeMute(true);
  player_.SetVolume(30);  // A controller's request: not reported.
  loop_->RunUntilIdle();
  EXPECT_EQ(control_.reports, (std::vector<std::string>{"playing", "paused", "playing", "stopped",
                                                        "volume 20", "mute"}));
  EXPECT_EQ(player_.GetVolume(), 30);
}

// A duration and a seek target at the top of the range (found by the action fuzzer): the
// position saturates at the end and the end timer is armed without overflowing the clock.
TEST_F(DevRunnerPlayerTest, HugeDurationAndSeekToTheEnd) {
  player_.SetUri("http://h/a.mp3", "<res duration=\"99999999999999:00:00\">x</res>");
  EXPECT_EQ(player_.GetDuration(), INT64_MAX);
  player_.Play();
  player_.Seek(INT64_MAX - base::MediaTimeFromSeconds(1));
  loop_->FastForwardBy(base::TimeDelta(500));
  EXPECT_TRUE(player_.IsPlaying());
  EXPECT_EQ(player_.GetPosition(), INT64_MAX - base::MediaTimeFromMilliseconds(500));
  loop_->FastForwardBy(base::TimeDelta(600));
  EXPECT_TRUE(player_.IsStopped());
  player_.Play();
  player_.Seek(INT64_MAX);  // Past the end, as any target beyond it: the media ends.
  loop_->FastForwardBy(base::TimeDelta(10));
  EXPECT_TRUE(player_.IsStopped());
}

TEST_F(DevRunnerPlayerTest, WithoutMediaPlayIsIgnoredAndDefaultsApply) {
  player_.Play();
  EXPECT_TRUE(player_.IsStopped());
  player_.SetUri("http://h/b.mp3", "");
  EXPECT_EQ(player_.GetDuration(), DevRunnerPlayer::kDefaultDuration);
  player_.Play();
  player_.SetUri("http://h/c.mp3", "");  // New media stops the old.
  player_.Stop();
  loop_->RunUntilIdle();
  EXPECT_EQ(control_.reports, (std::vector<std::string>{"playing", "stopped", "stopped"}));
}

}  // namespace
}  // namespace dev_runner
