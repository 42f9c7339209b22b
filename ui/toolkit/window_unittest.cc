/*
 * Tests the window toolkit under a Qt application. The modal tests end loops by EndLoopWnd, keys,
 * closing and a task posted from another thread. Other tests cover posting, handling and closing
 * by message, a layered top-most popup painted from a test skin, and the layout, focus order and
 * focus frames of forms with and without a skin. Modal actions are scheduled with a zero-delay
 * timer, so they run only once DoModal's loop is executing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <QTest>
#include <QTimer>

#include "base/qt_task_runner.h"
#include "ui/toolkit/button.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/image.h"
#include "ui/toolkit/label.h"
#include "ui/toolkit/skin_manager.h"
#include "ui/toolkit/testing/qt_app_environment.h"

namespace zemor_ui {
namespace {

// At or above kMessageApp, so it has no meaning to the base window.
constexpr uint32_t kShowMessage = 0x8064;

// A form that answers two messages itself, as a program's main window does.
class MessageForm : public Form {
 public:
  // Records, in order, each message this form answered; threads holds the thread each one ran on.
  std::vector<uint32_t> handled;
  std::vector<std::thread::id> threads;
  // While true, a close request is answered here and the form stays open.
  bool keepOpenOnClose = true;

 protected:
  bool ProcessMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if (message == kShowMessage || (message == kMessageClose && keepOpenOnClose)) {
      handled.push_back(message);
      threads.push_back(std::this_thread::get_id());
      return true;
    }
    return Form::ProcessMessage(message, wParam, lParam);
  }
};

// A dialog with an OK (default) and a Cancel button that end its loop with 1 and 2.
struct Dialog {
  Dialog() {
    ok = new Button;
    ok->SetText("OK");
    // With neither button able to take the focus, Return in these tests goes to the default button
    // rather than to a focused one.
    ok->SuppressCanFocus();
    ok->SetOnClick([this](Control*) { form.EndLoopWnd(1); });
    cancel = new Button;
    cancel->SetText("Cancel");
    cancel->SuppressCanFocus();
    cancel->SetOnClick([this](Control*) { form.EndLoopWnd(2); });
    form.AddControl(ok);
    form.AddControl(cancel);
    form.SetDefaultButton(ok);
    form.SetCancelButton(cancel);
    form.Create();
  }
  Form form;
  Button* ok;
  Button* cancel;
};

// Runs `action` once the dialog's modal loop runs.
void WhenModal(Form& form, std::function<void()> action) {
  // The timer belongs to the form, so it is dropped if the form goes first; a zero delay fires on
  // the first pass of DoModal's loop, and the assertion returns only from this lambda.
  QTimer::singleShot(0, &form, [&form, action = std::move(action)] {
    ASSERT_TRUE(form.IsInModalLoop());
    action();
  });
}

TEST(WindowTest, DoModalReturnsWhatEndLoopWndWasGiven) {
  Dialog d;
  WhenModal(d.form, [&] { d.form.EndLoopWnd(7); });
  // The given result comes back, and DoModal has hidden the window and cleared its loop.
  EXPECT_EQ(d.form.DoModal(), 7);
  EXPECT_FALSE(d.form.isVisible());
  EXPECT_FALSE(d.form.IsInModalLoop());

  const struct {
    const char* what;
    std::function<void(Form&)> act;
    int result;
  } kCases[] = {
      {"Return clicks the default button", [](Form& f) { QTest::keyClick(&f, Qt::Key_Return); }, 1},
      {"Escape clicks the cancel button", [](Form& f) { QTest::keyClick(&f, Qt::Key_Escape); }, 2},
      {"closing acts as cancel", [](Form& f) { f.close(); }, 2},
  };
  // The same dialog runs a fresh DoModal for each case, so the cases also show that a modal loop
  // can be repeated after one has ended.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    WhenModal(d.form, [&] { c.act(d.form); });
    EXPECT_EQ(d.form.DoModal(), c.result);
  }
}

TEST(WindowTest, TaskPostedFromAnotherThreadRunsInsideDoModal) {
  auto runner = base::QtTaskRunner::Create();
  Dialog d;
  bool ranInsideLoop = false;
  std::thread poster;
  WhenModal(d.form, [&] {
    // The thread only queues the task; the runner delivers it to the main thread, where the nested
    // loop runs it.
    poster = std::thread([&] {
      runner->PostTask(FROM_HERE("WindowTest::EndFromTask"), [&] {
        ranInsideLoop = d.form.IsInModalLoop();
        d.form.EndLoopWnd(42);
      });
    });
  });
  EXPECT_EQ(d.form.DoModal(), 42);
  // Joined only after DoModal returns, because the thread is started inside the loop.
  poster.join();
  EXPECT_TRUE(ranInsideLoop);
  runner->Shutdown();
}

TEST(WindowTest, ProcessMessageAnswersOrDefersToTheBase) {
  MessageForm form;
  form.Create();
  form.show();

  // Posted from another thread, handled on the main thread.
  std::thread([&] { form.PostMessage(kShowMessage, 1, 2); }).join();
  // The posted event is handled only while the main thread processes events, which qWaitFor does
  // for up to 5000 ms.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.handled.empty(); }, 5000));
  EXPECT_EQ(form.handled, (std::vector<uint32_t>{kShowMessage}));
  EXPECT_EQ(form.threads[0], std::this_thread::get_id());

  // An unhandled number goes to the base, which answers "not handled".
  EXPECT_FALSE(form.SendMessage(kMessageApp + 1));

  // A close the form handles leaves it open; one it defers closes it.
  EXPECT_TRUE(form.SendMessage(kMessageClose));
  // A user-style close also asks ProcessMessage, which handles it, so the form stays visible and
  // handled holds three entries: the show message and two closes.
  form.close();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.handled.size(), 3u);
  form.keepOpenOnClose = false;
  // With keepOpenOnClose false the close reaches the base, which answers false, so closeEvent lets
  // the close go ahead and the form hides.
  form.PostMessage(kMessageClose);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 5000));

  // Form::Close closes without asking.
  form.keepOpenOnClose = true;
  form.show();
  form.Close();
  EXPECT_FALSE(form.isVisible());
  // The count staying at three shows that Close() did not consult ProcessMessage.
  EXPECT_EQ(form.handled.size(), 3u);
}

TEST(WindowTest, LayeredTopMostWindowShowsOnlyWhatItsControlsPaint) {
  SkinManager skin;
  ASSERT_TRUE(skin.Load(testing::SkinPath("ui_toolkit_unittests"), false));
  RegisterSkinManager(&skin);
  WindowContainer popup;
  popup.resize(60, 80);
  auto* art = new Image;
  art->SetName("TestButton");  // Red, at (10, 20) 30x40.
  popup.AddControl(art);
  // Both are set before Create(), so they only store their values and Create builds its flags from
  // them.
  popup.SetLayered(true);
  popup.SetTopMost(true);
  popup.Create();
  popup.show();
  EXPECT_TRUE(popup.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(popup.windowFlags().testFlag(Qt::FramelessWindowHint));
  const QImage image = popup.grab().toImage();
  // A corner outside the art stays fully transparent, while (25, 40) lies inside the art's 30x40
  // rectangle at (10, 20) and so shows opaque red.
  EXPECT_EQ(qAlpha(image.pixel(2, 2)), 0);
  EXPECT_EQ(image.pixel(25, 40), qRgba(255, 0, 0, 255));

  popup.SetTopMost(false);  // Changing it keeps the window shown.
  EXPECT_TRUE(popup.isVisible());
  EXPECT_FALSE(popup.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  UnRegisterSkinManager();
}

TEST(WindowTest, WithoutASkinControlsAreLaidOutAndUsable) {
  SkinManager skin;
  // Load fails for a missing skin, but the manager is still registered, so the controls run
  // without art.
  EXPECT_FALSE(skin.Load(testing::SkinPath("no_such_skin"), false));
  RegisterSkinManager(&skin);
  Form form;
  form.SetName("TestForm");
  auto* label = new Label;
  label->SetName("TestLabel");
  label->SetText("当前无连接");
  auto* button = new Button;
  button->SetName("TestButton");
  button->SetText("断开连接");
  int clicks = 0;
  button->SetOnClick([&](Control*) { ++clicks; });
  form.AddControl(label);
  form.AddControl(button);
  form.Create();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  EXPECT_TRUE(button->isVisible());
  EXPECT_GT(button->width(), 0);
  EXPECT_GT(label->height(), 0);
  // Even without skin positions, the label and the button get separate places.
  EXPECT_FALSE(button->geometry().intersects(label->geometry()));
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  UnRegisterSkinManager();
}

TEST(WindowTest, AddControlShowsControlsAndOrdersTheirFocus) {
  Form form;
  auto* first = new Button;
  auto* hidden = new Button;
  auto* second = new Button;
  auto* unfocusable = new Button;
  unfocusable->SuppressCanFocus();
  hidden->SetVisible(false);
  first->SetVisible(true);  // Before it has a container: opens no window of its own.
  EXPECT_FALSE(first->isVisible());
  // Added in another order than made: Tab follows the order of adding.
  form.AddControl(second);
  form.AddControl(unfocusable);
  form.AddControl(first);
  form.AddControl(hidden);
  form.Create();
  form.show();
  EXPECT_TRUE(first->isVisible());
  EXPECT_FALSE(hidden->isVisible());
  // The control hidden before adding stays hidden both as a widget and by its own visibility flag.
  EXPECT_FALSE(hidden->IsVisible());

  second->setFocus();
  // Tab goes from second to first, skipping unfocusable and hidden, because focus follows the
  // order of adding.
  QTest::keyClick(second, Qt::Key_Tab);
  EXPECT_EQ(form.focusWidget(), first);
}

// A focused control shows its focus frame only once the keyboard has moved the focus in its
// window, not after a click or on activation.
TEST(WindowTest, FocusFramesAppearOnceTheKeyboardMovesTheFocus) {
  SkinManager skin;
  ASSERT_TRUE(skin.Load(testing::SkinPath("ui_toolkit_unittests"), false));
  RegisterSkinManager(&skin);
  {
    Form form;
    auto* first = new Button;
    auto* second = new Button;
    first->SetName("TestButton");
    second->SetName("TestButton");
    form.AddControl(first);
    form.AddControl(second);
    form.Create();
    form.SetPos({0, 0, 200, 100});
    second->SetPos({100, 20, 130, 60});
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));

    const QImage unfocused = second->grab().toImage();
    QTest::mouseClick(second, Qt::LeftButton);
    ASSERT_TRUE(second->hasFocus());
    EXPECT_EQ(second->grab().toImage(), unfocused) << "a click shows no focus frame";

    // Tab from second wraps to first and Tab again returns to second, so the focus reaches second
    // by the keyboard.
    QTest::keyClick(second, Qt::Key_Tab);
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_TRUE(second->hasFocus());
    EXPECT_NE(second->grab().toImage(), unfocused) << "Tab shows the focus frame";
  }
  // Unregistered only after the inner scope has destroyed the form, so the form never lives on
  // without the registered skin.
  UnRegisterSkinManager();
}

}  // namespace
}  // namespace zemor_ui
