/*
 * Drives SimpleMessageBox through its real modal loop: each test queues a zero-delay timer on the
 * box before calling DoModal, so the queued action runs once the loop is running and the box is
 * shown, then ends the loop by clicking a control, sending a key or closing the window. One test
 * checks the result codes against a table of cases, one checks which buttons each combination of
 * texts shows, and the size tests measure geometry from inside the loop against a one-character
 * baseline. All of them bind the product skin through ProductSkinTest, so the pixel numbers are
 * that skin's.
 */
#include "ui/simple_message_box.h"

#include <gtest/gtest.h>

#include <functional>

#include <QTest>
#include <QTimer>

#include "ui/testing/product_skin_test.h"
#include "ui/toolkit/button.h"
#include "ui/toolkit/check_box.h"
#include "ui/toolkit/label.h"

namespace ui {
namespace {

using zemor_ui::CRect;

class SimpleMessageBoxTest : public fakes::ProductSkinTest {
 protected:
  // Looks a control up by object name, which Control::SetName sets from the skin item name, and
  // casts it to T; EXPECT_NE reports the name but does not stop the test, so a missing or mistyped
  // control comes back as null.
  template <class T = zemor_ui::Button>
  static T* Find(SimpleMessageBox& box, const char* name) {
    T* control = dynamic_cast<T*>(box.findChild<QWidget*>(QString::fromLatin1(name)));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  // Runs the box with these texts; `act` runs inside its modal loop, once it is shown.
  static int Run(SimpleMessageBox& box,
                 const QString& text,
                 const QString& second,
                 const QString& third,
                 const QString& checkText,
                 const std::function<void(SimpleMessageBox&)>& act) {
    // A zero-delay single shot fires from the next event loop to run, which is DoModal's own, so
    // `act` sees the box already shown; using &box as the context ties the timer to the box's
    // lifetime.
    QTimer::singleShot(0, &box, [&box, act] { act(box); });
    // The title and the first button's text are fixed here; ButtonsShownMatchTheTexts checks both.
    return box.DoModal(nullptr, text, QStringLiteral("提示"), QStringLiteral("确定"), second, third,
                       checkText);
  }
};

TEST_F(SimpleMessageBoxTest, ResultNamesTheButtonPlusThreeWhenChecked) {
  // Clicking runs the button's click handler the same way a mouse click does, through
  // QAbstractButton::clicked.
  auto click = [](const char* name) {
    return [name](SimpleMessageBox& box) { Find(box, name)->click(); };
  };
  // Sends the key press and release to the box itself, so its own default and cancel handling
  // decides which button answers.
  auto key = [](Qt::Key k) { return [k](SimpleMessageBox& box) { QTest::keyClick(&box, k); }; };
  // Each case gives the texts, whether to tick the check box and the expected result; "third,
  // checked" expects 4 because the third button's 1 plus kChecked 3 is 4, while the close button
  // gives 0 whether or not the box is ticked.
  const struct {
    const char* what;
    const char* second;
    const char* third;
    bool check;
    std::function<void(SimpleMessageBox&)> act;
    int result;
  } kCases[] = {
      {"close", "", "", false, click("MessageBoxClose"), 0},
      {"close, checked", "", "", true, click("MessageBoxClose"), 0},
      {"first", "", "", false, click("MessageBoxFirstButton"), 3},
      {"first, checked", "", "", true, click("MessageBoxFirstButton"), 6},
      {"second", "否", "", false, click("MessageBoxSecondButtonNormal"), 2},
      {"second, checked", "否", "", true, click("MessageBoxSecondButtonNormal"), 5},
      {"third", "否", "取消", false, click("MessageBoxThirdButton"), 1},
      {"third, checked", "否", "取消", true, click("MessageBoxThirdButton"), 4},
      // Escape and the window manager's close are the cancel action: the first button.
      {"escape", "否", "", false, key(Qt::Key_Escape), 3},
      {"escape, checked", "否", "", true, key(Qt::Key_Escape), 6},
      {"window closed", "", "", false, [](SimpleMessageBox& box) { box.close(); }, 3},
      // Return clicks the default: the last button shown of first, second, third.
      {"return, one button", "", "", false, key(Qt::Key_Return), 3},
      {"return, two buttons", "否", "", false, key(Qt::Key_Return), 2},
      {"return, three buttons", "否", "取消", false, key(Qt::Key_Return), 1},
  };
  // A fresh box for every case, so no check state or button visibility carries over from the case
  // before.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    SimpleMessageBox box;
    const int result = Run(
        box, QStringLiteral("要继续吗？"), QString::fromUtf8(c.second), QString::fromUtf8(c.third),
        c.check ? QStringLiteral("不再提示") : QString(), [&](SimpleMessageBox& shown) {
          // The tick happens before the action so that the result includes the checked state;
          // CheckBox switches itself on a click by default.
          if (c.check) {
            Find(shown, "MessageBoxCheckBox")->click();
          }
          c.act(shown);
        });
    EXPECT_EQ(result, c.result);
  }
}

// The second and third texts each show their own button independently; the first button is always
// shown with its fixed text, and the "MessageBoxSecondButton" control stays hidden in every case
// because the second text goes to "MessageBoxSecondButtonNormal".
TEST_F(SimpleMessageBoxTest, ButtonsShownMatchTheTexts) {
  const struct {
    const char* second;
    const char* third;
    bool secondNormalShown, thirdShown;
  } kCases[] = {{"", "", false, false},
                {"否", "", true, false},
                {"否", "取消", true, true},
                {"", "取消", false, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.second) + "|" + c.third);
    SimpleMessageBox box;
    Run(box, QStringLiteral("文本"), QString::fromUtf8(c.second), QString::fromUtf8(c.third), {},
        [&](SimpleMessageBox& shown) {
          EXPECT_TRUE(Find(shown, "MessageBoxFirstButton")->isVisible());
          EXPECT_EQ(Find(shown, "MessageBoxFirstButton")->text(), QStringLiteral("确定"));
          EXPECT_EQ(Find(shown, "MessageBoxSecondButtonNormal")->isVisible(), c.secondNormalShown);
          EXPECT_FALSE(Find(shown, "MessageBoxSecondButton")->isVisible());
          EXPECT_EQ(Find(shown, "MessageBoxThirdButton")->isVisible(), c.thirdShown);
          EXPECT_EQ(shown.windowTitle(), QStringLiteral("提示"));
          // Without this click the modal loop would never end and DoModal would not return.
          Find(shown, "MessageBoxClose")->click();
        });
  }
}

// What the box looked like when its loop started: its size, the text label's place, the first
// button's distance from the right and bottom edges, and the check box.
struct Shape {
  // Positions come from GetPos: the box has no parent, so its rectangle is on the screen, and the
  // controls' rectangles are in the box's coordinates.
  CRect box, label, check;
  int firstRightMargin = 0;
  int firstBottomMargin = 0;
  bool multiLine = false;
  bool checkShown = false;
};

class SimpleMessageBoxSizeTest : public SimpleMessageBoxTest {
 protected:
  // Passes "否" as a second text whenever a third is asked for, so the third button is always
  // measured alongside a second one.
  Shape Measure(const QString& text, const QString& third, const QString& checkText) {
    Shape shape;
    SimpleMessageBox box;
    Run(box, text, third.isEmpty() ? QString() : QStringLiteral("否"), third, checkText,
        [&](SimpleMessageBox& shown) {
          shape.box = shown.GetPos();
          auto* label = Find<zemor_ui::Label>(shown, "MessageBoxText");
          shape.label = label->GetPos();
          shape.multiLine = label->IsMultiLine();
          auto* check = Find<zemor_ui::CheckBox>(shown, "MessageBoxCheckBox");
          shape.check = check->GetPos();
          shape.checkShown = check->isVisible();
          const CRect first = Find(shown, "MessageBoxFirstButton")->GetPos();
          // The first button's right and bottom are in the box's coordinates, so subtracting them
          // from the box's width and height gives its margins to the right and bottom edges.
          shape.firstRightMargin = shape.box.Width() - first.right;
          shape.firstBottomMargin = shape.box.Height() - first.bottom;
          Find(shown, "MessageBoxClose")->click();
        });
    return shape;
  }
};

// The one-character text "好" fits in the skin's label, so this baseline shows the skin's unchanged
// size, and every other shape is compared with it.
TEST_F(SimpleMessageBoxSizeTest, TextSizesTheBoxButNeverShrinksIt) {
  const Shape skin = Measure(QStringLiteral("好"), {}, {});
  // The skin's own size and label area: 320 x 160, label at 72,54 228 x 40.
  EXPECT_EQ(skin.box.Width(), 320);
  EXPECT_EQ(skin.box.Height(), 160);
  // CRect takes left, top, right and bottom: 72 + 228 = 300 and 54 + 40 = 94.
  EXPECT_EQ(skin.label, (CRect{72, 54, 300, 94}));
  EXPECT_FALSE(skin.multiLine);
  EXPECT_FALSE(skin.checkShown);  // No check-box text: hidden, no room taken.

  const Shape wide = Measure(
      QStringLiteral("加载ZMPlayer.dll失败，请重新安装Zemor播放器。这一行很长很长"), {}, {});
  EXPECT_FALSE(wide.multiLine);
  EXPECT_GT(wide.label.right, skin.label.right);
  // The box grows to the right by exactly as many pixels as the label does.
  EXPECT_EQ(wide.box.Width() - skin.box.Width(), wide.label.right - skin.label.right);
  EXPECT_EQ(wide.box.Height(), skin.box.Height());
  EXPECT_EQ(wide.firstRightMargin, skin.firstRightMargin);  // Buttons stay at the right edge.

  // Four lines force a multi-line label, and the box grows downward by exactly the label's growth.
  const Shape tall = Measure(QStringLiteral("一\n二\n三\n四"), {}, {});
  EXPECT_TRUE(tall.multiLine);
  EXPECT_GT(tall.label.bottom, skin.label.bottom);
  EXPECT_EQ(tall.box.Height() - skin.box.Height(), tall.label.bottom - skin.label.bottom);
  EXPECT_EQ(tall.box.Width(), skin.box.Width());
  EXPECT_EQ(tall.firstBottomMargin, skin.firstBottomMargin);  // And at the bottom edge.
}

TEST_F(SimpleMessageBoxSizeTest, CheckBoxAndThirdButtonWidenTheBox) {
  const Shape skin = Measure(QStringLiteral("好"), {}, {});
  // 4 characters: 48 pixels of text and a gap of 20, wider than the text's growth (none).
  const Shape checked = Measure(QStringLiteral("好"), {}, QStringLiteral("不再提示"));
  EXPECT_TRUE(checked.checkShown);
  // Four characters at 12 pixels each are 48, plus a 20-pixel gap; the box and the check box both
  // grow by those 68 pixels.
  EXPECT_EQ(checked.box.Width(), skin.box.Width() + 48 + 20);
  EXPECT_EQ(checked.check.Width(), skin.check.Width() + 48 + 20);

  const Shape third = Measure(QStringLiteral("好"), QStringLiteral("取消"), {});
  // The third button widens the box by the fixed kThirdButtonWidth of 30 pixels, whatever its
  // text.
  EXPECT_EQ(third.box.Width(), skin.box.Width() + SimpleMessageBox::kThirdButtonWidth);

  // A text that already widened the box by more than the check box needs takes no more room.
  const Shape wide =
      Measure(QStringLiteral("加载ZMPlayer.dll失败，请重新安装Zemor播放器。"), {}, {});
  const Shape wideChecked = Measure(QStringLiteral("加载ZMPlayer.dll失败，请重新安装Zemor播放器。"),
                                    {}, QStringLiteral("否"));
  // The equality below only means something if the long text alone has already widened the box by
  // more than a one-character check box needs, so the test stops here when it has not.
  ASSERT_GT(wide.box.Width() - skin.box.Width(), 12);
  EXPECT_EQ(wideChecked.box.Width(), wide.box.Width());
}

}  // namespace
}  // namespace ui
