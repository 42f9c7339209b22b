/*
 * Drives DLNAVolumeControl through its bar's events and public calls, recording every callback so
 * tests can tell user changes from player ones; the last test checks the speaker indicator's
 * drawing.
 */
#include "ui/dlna_volume_control.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWheelEvent>

#include "ui/testing/product_skin_test.h"
#include "ui/volume_indicator.h"
#include "ui/volume_view.h"

namespace ui {
namespace {

class DLNAVolumeControlTest : public fakes::ProductSkinTest {
 protected:
  void SetUp() override {
    fakes::ProductSkinTest::SetUp();
    control_ = std::make_unique<DLNAVolumeControl>();
    // Records the volume seen by each callback run, so a test can check how many runs happened and
    // their values.
    control_->SetChangeCallback([this](DLNAVolumeControl* c) { changes_.push_back(c->volume()); });
  }
  void TearDown() override {
    // Destroys the control, and with it its unparented view, before the base fixture tears down.
    control_.reset();
    fakes::ProductSkinTest::TearDown();
  }

  void Wheel(int delta) {
    QWheelEvent event(QPointF(5, 5), QPointF(5, 5), {}, QPoint(0, delta), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    // Delivered synchronously, so the effects can be checked as soon as this returns; angleDelta.y
    // carries `delta`.
    QApplication::sendEvent(control_->view(), &event);
  }

  std::unique_ptr<DLNAVolumeControl> control_;
  std::vector<int> changes_;
};

// Traces: 100+5 = 105 with the bar capped at 100; -240 is two notches, so 50-10 = 40; 198+5 = 203
// is clamped to 200; 3-5 is clamped to 0.
TEST_F(DLNAVolumeControlTest, WheelStepsFivePerNotchWithinZeroToTwoHundred) {
  const struct {
    int start, delta, volume, bar;
  } kCases[] = {
      {100, 120, 105, 100},                     // Above the bar's end: the bar stays at 100.
      {50, -240, 40, 40},   {50, 119, 50, 50},  // Less than a notch: no step.
      {50, -119, 50, 50},   {100, 360, 115, 100}, {198, 120, 200, 100},  // Clamped at 200.
      {3, -120, 0, 0},                                                   // And at 0.
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << c.delta);
    // SetVolume runs no callback, so the clear below leaves only the wheel's run.
    control_->SetVolume(c.start);
    changes_.clear();
    Wheel(c.delta);
    EXPECT_EQ(control_->volume(), c.volume);
    EXPECT_EQ(control_->view()->GetTrackBarPos(), c.bar);
    EXPECT_EQ(changes_, std::vector<int>{c.volume});  // The callback runs every time.
  }
}

TEST_F(DLNAVolumeControlTest, PlayerVolumeAndMuteMoveTheBarWithoutTheCallback) {
  EXPECT_EQ(control_->volume(), 100);  // As constructed.
  const struct {
    int set, volume, bar;
  } kCases[] = {{50, 50, 50}, {250, 200, 100}, {-5, 0, 0}, {120, 120, 100}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.set);
    control_->SetVolume(c.set);
    EXPECT_EQ(control_->volume(), c.volume);
    EXPECT_EQ(control_->view()->GetTrackBarPos(), c.bar);
  }
  control_->ShowMuted(true);
  EXPECT_EQ(control_->view()->GetTrackBarPos(), 0);
  // Muting changes only the bar, not the value.
  EXPECT_EQ(control_->volume(), 120);
  control_->ShowMuted(false);
  EXPECT_EQ(control_->view()->GetTrackBarPos(), 100);
  EXPECT_TRUE(changes_.empty());

  // The user's moves do run it.
  control_->view()->SetTrackBarPos(30);
  EXPECT_EQ(control_->volume(), 30);
  EXPECT_EQ(changes_, std::vector<int>{30});
}

// The name ties the indicator to its skin entry. The grabbed image must change when muted and come
// back pixel for pixel once unmuted.
TEST_F(DLNAVolumeControlTest, SpeakerDrawsTheLevelOrTheMutedFrame) {
  VolumeIndicator speaker;
  speaker.SetName(QStringLiteral("DLNAFormVolumeIndicator"));
  const QImage level = speaker.grab().toImage();
  EXPECT_EQ(speaker.Frame(), 3);
  speaker.SetMute(true);
  EXPECT_EQ(speaker.Frame(), VolumeIndicator::kMutedFrame);
  const QImage muted = speaker.grab().toImage();
  EXPECT_NE(level, muted);
  speaker.SetMute(false);
  EXPECT_EQ(speaker.grab().toImage(), level);
}

}  // namespace
}  // namespace ui
