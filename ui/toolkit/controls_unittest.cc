/*
 * Exercises the toolkit's controls against a test skin: each test builds controls, binds them to
 * skin items by name, then checks their place, art, text measuring, timing and mouse, keyboard and
 * accessibility behaviour through Qt's test helpers. The fixture loads the skin and registers its
 * manager before each test and unregisters it after, so controls built inside a test find their
 * items. Pixel checks render the widget into an image and read its centre.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <QAccessible>
#include <QImage>
#include <QTest>

#include "ui/toolkit/button.h"
#include "ui/toolkit/check_box.h"
#include "ui/toolkit/container.h"
#include "ui/toolkit/digital_time.h"
#include "ui/toolkit/horizontal_scroll_label.h"
#include "ui/toolkit/image.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/skin_manager.h"
#include "ui/toolkit/testing/qt_app_environment.h"
#include "ui/toolkit/track_bar.h"

namespace zemor_ui {
namespace {

class ControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT rather than EXPECT: every test below relies on the skin's items, so a failed load
    // ends the test before any lookup.
    ASSERT_TRUE(skin_.Load(testing::SkinPath("ui_toolkit_unittests"), false));
    RegisterSkinManager(&skin_);
  }
  // Undoes the registration before skin_, a fixture member, is destroyed with the fixture.
  void TearDown() override { UnRegisterSkinManager(); }

  SkinManager skin_;
};

QRgb CenterPixel(QWidget* w) {
  const QImage image = w->grab().toImage();
  // Grabbing renders the widget off screen; masking with 0xffffff drops the alpha byte so results
  // compare as plain 0xRRGGBB values.
  return image.pixel(image.width() / 2, image.height() / 2) & 0xffffff;
}

TEST_F(ControlsTest, ControlTakesPlaceSizeAndArtFromItsSkinItem) {
  Container parent;
  parent.resize(200, 150);
  // Allocated with new and never deleted by the test, unlike the stack-built controls below.
  auto* button = new Button;
  button->SetName("TestButton");
  parent.AddControl(button);
  // CRect is left, top, right, bottom with exclusive right and bottom edges, so this is a 30 by 40
  // place at (10, 20).
  EXPECT_EQ(button->GetPos(), (CRect{10, 20, 40, 60}));
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
  ASSERT_NE(accessible, nullptr);
  // The accessible name and the red art both come from the TestButton item, not from anything the
  // test sets.
  EXPECT_EQ(accessible->text(QAccessible::Name), "Test button");
  EXPECT_EQ(accessible->role(), QAccessible::Button);
  EXPECT_EQ(CenterPixel(button), 0xff0000u);  // The "normal" art, red.

  // An unknown name binds nothing: the control keeps its own size and plain look.
  Button plain;
  plain.SetName("NoSuchItem");
  EXPECT_EQ(plain.Item(), nullptr);
}

TEST_F(ControlsTest, ImageShowsOneFrameOfAStrip) {
  // One expected centre colour per frame of the five-frame strip, in strip order.
  const QRgb kFrames[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0xff00ff};
  Image image;
  image.SetName("TestStrip");
  // Checks that the skin gave the image its 50-pixel width before frames are sampled.
  ASSERT_EQ(image.GetPos().Width(), 50);
  for (int frame = 0; frame < 5; ++frame) {
    SCOPED_TRACE(frame);
    image.SetFrame(frame);
    EXPECT_EQ(CenterPixel(&image), kFrames[frame]);
  }
  // A set colour replaces the art whatever the frame; CenterPixel masks off its alpha byte.
  image.SetColor(0xff123456);
  EXPECT_EQ(CenterPixel(&image), 0x123456u);
}

TEST_F(ControlsTest, ClicksRunTheHandlerOnTheMainThread) {
  Container parent;
  auto* button = new Button;
  button->SetName("TestButton");
  parent.AddControl(button);
  parent.show();
  std::vector<std::thread::id> calls;
  Control* sender = nullptr;
  // The lambda captures locals by reference; QTest delivers the click synchronously, so they are
  // still alive when it runs.
  button->SetOnClick([&](Control* c) {
    calls.push_back(std::this_thread::get_id());
    sender = c;
  });
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::this_thread::get_id());
  EXPECT_EQ(sender, button);

  // A disabled button gets no click, so the count stays at one.
  button->SetEnabled(false);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(calls.size(), 1u);

  // A press that leaves the button before the release is no click.
  button->SetEnabled(true);
  QTest::mousePress(button, Qt::LeftButton);
  // The release lands at (-5, -5), outside the button's rectangle.
  QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-5, -5));
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ControlsTest, CheckBoxSwitchesOnClickOnlyWhenAsked) {
  CheckBox box;
  int clicks = 0;
  box.SetOnClick([&](Control*) { ++clicks; });
  // kChecked reads back as 2.
  box.SetState(CheckBox::kChecked);
  EXPECT_EQ(box.GetState(), 2);
  EXPECT_EQ(clicks, 0);  // SetState is no click.

  // Auto switching is on at this point, so a click moves the state from 2 to 0 and runs the
  // handler once.
  QTest::mouseClick(&box, Qt::LeftButton);
  EXPECT_EQ(box.GetState(), 0);
  EXPECT_EQ(clicks, 1);

  // Switched off, clicks still reach the handler but leave the state alone.
  box.SetAutoSwitchState(false);
  QTest::mouseClick(&box, Qt::LeftButton);
  EXPECT_EQ(box.GetState(), 0);
  EXPECT_EQ(clicks, 2);
}

TEST_F(ControlsTest, TrackBarNotifiesUserMovesAndSetTrackBarPosOnly) {
  Container parent;
  auto* bar = new TrackBar;
  bar->SetName("TestTrack");
  parent.AddControl(bar);
  parent.resize(200, 150);
  parent.show();
  // Range 0..1000 so pixel positions map through the formula below.
  bar->SetRange(0, 1000);
  std::vector<int> changes;
  std::vector<std::string> mouse;
  bar->SetPosChangeNotify([&](TrackBar* b) { changes.push_back(b->GetTrackBarPos()); });
  bar->SetMouseDownNotify([&](TrackBar*) { mouse.push_back("down"); });
  bar->SetMouseUpNotify(
      [&](TrackBar* b) { mouse.push_back("up@" + std::to_string(b->GetTrackBarPos())); });

  bar->SetTrackBarPosNoNotify(250);
  EXPECT_EQ(bar->GetTrackBarPos(), 250);
  EXPECT_TRUE(changes.empty());
  bar->SetTrackBarPos(300);
  EXPECT_EQ(changes, (std::vector<int>{300}));
  bar->SetRange(0, 100);  // Clamps the position without a notification.
  EXPECT_EQ(changes.size(), 1u);
  bar->SetRange(0, 1000);

  // Thumb 10 wide on a 200-wide bar: x = 5 + pos * 190 / 1000; the middle is 500.
  changes.clear();
  // Press at x 100: (100 - 5) * 1000 / 190 = 500, so the thumb jumps to the middle and the change
  // is reported.
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(100, 5));
  EXPECT_EQ(bar->GetTrackBarPos(), 500);
  // x 195 is the far end, 5 + 1000 * 190 / 1000; the drag there reports 1000 and the release sees
  // that final position.
  QTest::mouseMove(bar, QPoint(195, 5));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(195, 5));
  EXPECT_EQ(mouse, (std::vector<std::string>{"down", "up@1000"}));
  EXPECT_EQ(changes, (std::vector<int>{500, 1000}));

  bar->setFocus();
  changes.clear();
  // One Left key press from 1000 lands on 990 and notifies once.
  QTest::keyClick(bar, Qt::Key_Left);
  EXPECT_EQ(bar->GetTrackBarPos(), 990);
  EXPECT_EQ(changes, (std::vector<int>{990}));
}

TEST_F(ControlsTest, LabelMeasuresLinesAndFitsItsText) {
  Label label;
  label.SetName("TestLabel");
  label.SetLineSpacing(7);
  int lines = 0;
  // A width of -1 turns wrapping off, so only explicit line ends break lines.
  const QSize one = label.GetMultiLineTextSize("注：确保", -1, &lines);
  EXPECT_EQ(lines, 1);
  const QSize two = label.GetMultiLineTextSize("注：确保\r\n1、手机", -1, &lines);
  EXPECT_EQ(lines, 2);
  // Spacing goes between lines only: two lines cost two line heights plus one 7-pixel gap.
  EXPECT_EQ(two.height(), 2 * one.height() + 7);
  // Wrapping at a width narrower than the text adds lines.
  label.GetMultiLineTextSize("注：确保手机和电脑在同一wifi环境下", 60, &lines);
  EXPECT_GT(lines, 2);

  // Fitted, the label follows its text up to its skin width (120); while hidden it waits to be
  // shown before it measures.
  label.FitToText();
  label.SetText("当前无连接");
  // Still hidden, the fit is pending and the width stays at the skin's 120.
  EXPECT_EQ(label.GetPos().Width(), 120);
  label.show();
  // Shown, the pending fit runs; left alignment keeps the left edge at 0 while the width shrinks
  // to the text.
  EXPECT_EQ(label.GetPos().left, 0);
  EXPECT_LT(label.GetPos().Width(), 120);
  EXPECT_GT(label.GetPos().Width(), 0);
  // Forty copies of one wide character overflow 120, so the fitted width stops at the cap.
  label.SetText(QString(40, QChar(0x64AD)));
  EXPECT_EQ(label.GetPos().Width(), 120);
}

TEST_F(ControlsTest, SkinFontDrawsChineseText) {
  Label label;
  label.SetName("TestLabel");
  const QFontMetrics metrics(label.font());
  // On failure the message gives the missing character's code point in hex.
  for (QChar c : QString("断开连接当前无连接使用帮助开机自启动")) {
    EXPECT_TRUE(metrics.inFont(c))
        << "no glyph for U+" << std::hex << static_cast<int>(c.unicode());
  }
}

TEST_F(ControlsTest, ScrollLabelMovesOnlyTextThatDoesNotFit) {
  HorizontalScrollLabel label;
  label.SetName("TestLabel");
  // Without eliding the overflowing text is drawn whole.
  label.SetAutoElide(false);
  label.SetText("短");
  // Scrolling is requested, but one short character fits, so no timer starts.
  label.RunScroll(1);
  EXPECT_FALSE(label.IsScrolling());

  // The earlier RunScroll(1) still holds, so the text change alone starts scrolling once the text
  // overflows.
  label.SetText(QString(40, QChar(0x64AD)));
  EXPECT_TRUE(label.IsScrolling());
  // Polls for up to five seconds; each 30 ms timer step moves the text one pixel.
  EXPECT_TRUE(QTest::qWaitFor([&] { return label.ScrollOffset() > 2; }, 5000));

  // Stopping also puts the text back at its start.
  label.RunScroll(0);
  EXPECT_FALSE(label.IsScrolling());
  EXPECT_EQ(label.ScrollOffset(), 0);
}

TEST_F(ControlsTest, DigitalTimeShowsWholeSeconds) {
  // 3725 = 1 h 2 min 5 s: from an hour on, the hours lead unpadded.
  const struct {
    int64_t seconds;
    const char* text;
  } kCases[] = {{0, "00:00"}, {59, "00:59"}, {61, "01:01"}, {3599, "59:59"}, {3725, "1:02:05"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DigitalTime::FormatSeconds(c.seconds), c.text);
  }
  DigitalTime time;
  time.SetTotalDigitalTime(250);
  time.SetDigitalTime(70);
  // 70 s shows as 01:10 and 250 s as 04:10.
  EXPECT_EQ(time.DisplayText(), "01:10/04:10");
  QTest::mouseClick(&time, Qt::LeftButton);
  EXPECT_EQ(time.DisplayText(), "01:10/04:10");  // Reverse is off.
  time.EnableReverseOnMouseDown(true);
  QTest::mouseClick(&time, Qt::LeftButton);
  // Reversed, the left part shows remaining time: 250 - 70 = 180 s, "-03:00".
  EXPECT_EQ(time.DisplayText(), "-03:00/04:10");
}

}  // namespace
}  // namespace zemor_ui
