/*
 * Tests the tray menu's placement rule, its popup loop under a Qt test application, the tray
 * delegate and the compiled-in program icons. Placement is checked as a pure function with a 96 by
 * 36 menu. The fixture loads the dlna skin and shows a second window of the program. PopupAndRun
 * then opens a menu, runs an action from inside the menu's nested loop once the menu is active,
 * and checks afterwards that the loop has ended and the menu is hidden. A 10 s timer closes any
 * menu that stays open, so a failing case fails instead of hanging.
 */
#include "ui/dlna_tray_icon_menu.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include "base/trace.h"
#include "ui/dlna_tray_icon_delegate.h"
#include "ui/program_icon.h"
#include "ui/toolkit/button.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/skin_manager.h"
#include "ui/toolkit/testing/qt_app_environment.h"

namespace ui {
namespace {

using zemor_ui::CPoint;
using zemor_ui::CRect;

// With the 96x36 menu and the cursor at (1270,5), 1270+96=1366 passes the right edge at 1280, so
// the menu goes left to 1174..1270. Since 5+36=41 is below 800, it opens downward.
TEST(PlaceTrayIconMenuTest, OpensBesideTheCursorWithinTheWorkArea) {
  const CRect screen{0, 0, 1280, 800};
  // The work area starts at y=32, as with a panel along the top. Only its right and bottom edges
  // affect placement.
  const CRect topPanel{0, 32, 1280, 800};
  const struct {
    const char* name;
    CPoint cursor;
    std::optional<CRect> workArea;
    CRect expected;
  } kCases[] = {
      {"no work area: above right", {640, 400}, std::nullopt, {640, 364, 736, 400}},
      {"middle: below right", {640, 400}, screen, {640, 400, 736, 436}},
      {"top left: below right", {10, 5}, screen, {10, 5, 106, 41}},
      {"top right: below left", {1270, 5}, screen, {1174, 5, 1270, 41}},
      {"bottom left: above right", {10, 790}, screen, {10, 754, 106, 790}},
      {"bottom right: above left", {1270, 790}, screen, {1174, 754, 1270, 790}},
      {"touching the right edge stays right", {1184, 100}, screen, {1184, 100, 1280, 136}},
      {"touching the bottom edge goes above", {100, 764}, screen, {100, 728, 196, 764}},
      {"tray in a top panel: below left", {1268, 16}, topPanel, {1172, 16, 1268, 52}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Touching the right edge: 1184+96=1280 is not greater than 1280, so the menu stays right.
    // Touching the bottom: 764+36=800 is not less than 800, so it flips above to 728..764.
    EXPECT_EQ(PlaceTrayIconMenu(c.cursor, 96, 36, c.workArea), c.expected);
  }
}

class TrayIconMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(skin_.Load(zemor_ui::testing::SkinPath(QStringLiteral("zemor_dlna")), false));
    zemor_ui::RegisterSkinManager(&skin_);
    // other_ is a second visible top-level window at (0,0)-(200,100), away from kRect. A press at
    // (50,50) in it lies outside the menu, and activating it takes activation from the menu.
    other_.SetText(QStringLiteral("other"));
    other_.Create(nullptr);
    other_.SetPos({0, 0, 200, 100});
    other_.SetVisible(true);
  }
  void TearDown() override { zemor_ui::UnRegisterSkinManager(); }

  // Opens `menu` at kRect and runs `action` inside its loop once the menu is active. A menu
  // still open after 10 s is closed, and the test fails.
  void PopupAndRun(DLNATrayIconMenu& menu, const std::function<void()>& action) {
    bool timedOut = false;
    // Runs on a later pass of the event loop, which is inside Popup's own loop. The wait for
    // activation matters because the menu takes the mouse and keyboard grabs only once activated.
    QTimer::singleShot(0, &menu, [&] {
      ASSERT_TRUE(QTest::qWaitForWindowActive(&menu));
      action();
    });
    QTimer safety;
    safety.setSingleShot(true);
    // close() sends QEvent::Close, which ends the menu's loop, so a case that never closes the
    // menu still returns.
    QObject::connect(&safety, &QTimer::timeout, &menu, [&] {
      timedOut = true;
      menu.close();
    });
    safety.start(10000);
    menu.Popup(kRect);
    EXPECT_FALSE(timedOut) << "the menu did not close";
    EXPECT_FALSE(menu.IsRunning());
    EXPECT_FALSE(menu.isVisible());
  }

  static zemor_ui::Button* QuitEntry(DLNATrayIconMenu& menu) {
    return menu.findChild<zemor_ui::Button*>(QStringLiteral("DLNATrayIconMenuQuit"));
  }

  // Right 696 and bottom 336 make the menu 96x36 at (600,300).
  static constexpr CRect kRect{600, 300, 696, 336};
  zemor_ui::SkinManager skin_;
  zemor_ui::Form other_;  // Another window of the program.
};

TEST_F(TrayIconMenuTest, IsTheSkinnedTopMostPopup) {
  DLNATrayIconMenu menu([](int) {});
  std::vector<int> results;
  PopupAndRun(menu, [&] {
    EXPECT_EQ(menu.geometry(), kRect.ToQRect());
    EXPECT_TRUE(menu.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(menu.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(menu.IsLayered());
    zemor_ui::Button* quit = QuitEntry(menu);
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->GetText(), QStringLiteral("退出"));
    // 4+88+4=96 and 4+28+4=36, a 4-pixel margin around the entry on every side.
    EXPECT_EQ(quit->geometry(), QRect(4, 4, 88, 28));
    QTest::keyClick(&menu, Qt::Key_Escape);
  });
}

TEST_F(TrayIconMenuTest, ClosesWithoutQuitting) {
  const struct {
    const char* name;
    std::function<void(DLNATrayIconMenu&, zemor_ui::Form&)> action;
  } kCases[] = {
      {"Escape", [](DLNATrayIconMenu& m, zemor_ui::Form&) { QTest::keyClick(&m, Qt::Key_Escape); }},
      {"Return", [](DLNATrayIconMenu& m, zemor_ui::Form&) { QTest::keyClick(&m, Qt::Key_Return); }},
      {"Alt", [](DLNATrayIconMenu& m, zemor_ui::Form&) { QTest::keyClick(&m, Qt::Key_Alt); }},
      {"Return on the focused quit entry",
       [](DLNATrayIconMenu& m, zemor_ui::Form&) {
         // The application-wide event filter sees the Return before the focused button does and
         // consumes it, so the menu closes without a click.
         QuitEntry(m)->setFocus();
         QTest::keyClick(QuitEntry(m), Qt::Key_Return);
       }},
      {"press in another window of the program",
       [](DLNATrayIconMenu&, zemor_ui::Form& other) {
         QTest::mousePress(&other, Qt::LeftButton, {}, QPoint(50, 50));
       }},
      {"right press outside",
       [](DLNATrayIconMenu&, zemor_ui::Form& other) {
         // Any mouse button outside the menu closes it, not only the left one.
         QTest::mousePress(&other, Qt::RightButton, {}, QPoint(50, 50));
       }},
      {"another window activated",
       [](DLNATrayIconMenu&, zemor_ui::Form& other) {
         // The menu was activated, so losing activation to other_ delivers WindowDeactivate, which
         // ends the loop.
         other.activateWindow();
         EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
       }},
      {"close request", [](DLNATrayIconMenu& m, zemor_ui::Form&) { m.close(); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<int> results;
    // Each case gets a fresh menu, so no activation or grab state carries over from the previous
    // one.
    DLNATrayIconMenu menu([&](int result) { results.push_back(result); });
    PopupAndRun(menu, [&] { c.action(menu, other_); });
    EXPECT_TRUE(results.empty());
  }
}

TEST_F(TrayIconMenuTest, QuitEntryClosesTheMenuAndReportsQuit) {
  std::vector<int> results;
  bool visibleAtResult = true;
  DLNATrayIconMenu* menuPtr = nullptr;
  // Records whether the menu was still visible when the callback ran. EndLoop hides the menu
  // before onResult_ runs, so the test expects false.
  DLNATrayIconMenu menu([&](int result) {
    results.push_back(result);
    visibleAtResult = menuPtr->isVisible();
  });
  menuPtr = &menu;
  PopupAndRun(menu, [&] {
    // A press inside the menu is no press outside.
    QTest::mousePress(&menu, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_TRUE(menu.IsRunning());
    QTest::mouseClick(QuitEntry(menu), Qt::LeftButton);
  });
  EXPECT_EQ(results, std::vector<int>{DLNATrayIconMenu::kResultQuit});
  EXPECT_FALSE(visibleAtResult);
}

TEST_F(TrayIconMenuTest, SecondPopupWhileOpenReturnsAtOnce) {
  DLNATrayIconMenu menu([](int) {});
  bool secondReturned = false;
  PopupAndRun(menu, [&] {
    // Returns at once because loop_ is set. The early return comes before SetPos, so the geometry
    // stays at kRect.
    menu.Popup({0, 0, 96, 36});
    secondReturned = true;
    EXPECT_TRUE(menu.IsRunning());
    EXPECT_EQ(menu.geometry(), kRect.ToQRect());
    QTest::keyClick(&menu, Qt::Key_Escape);
  });
  EXPECT_TRUE(secondReturned);
}

TEST_F(TrayIconMenuTest, ApplicationQuitEndsTheMenuAndTheMainLoop) {
  std::vector<int> results;
  DLNATrayIconMenu menu([&](int result) { results.push_back(result); });
  bool popupReturned = false;
  // The outer timer runs in the main exec loop and opens the menu. The inner timer runs inside
  // Popup's loop and quits the application.
  QTimer::singleShot(0, &menu, [&] {
    QTimer::singleShot(0, &menu, [&] {
      ASSERT_TRUE(QTest::qWaitForWindowActive(&menu));
      QCoreApplication::quit();  // What the quit sequence of a SIGTERM ends with.
    });
    menu.Popup(kRect);
    popupReturned = true;
  });
  QTimer safety;
  safety.setSingleShot(true);
  // Exit code 2 tells a hang apart from the quit, which exits with 0.
  QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(2); });
  safety.start(10000);
  // quit ends both the menu's nested loop and this exec, which returns 0.
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(popupReturned);
  EXPECT_FALSE(menu.IsRunning());
  EXPECT_FALSE(menu.isVisible());
  EXPECT_TRUE(results.empty());
}

TEST_F(TrayIconMenuTest, DelegateShowsTheWindowAndQuitsFromItsMenu) {
  std::vector<std::string> traces;
  // Captures trace lines while the two icons are made, to count the no-tray message.
  base::SetTraceSinkForTesting([&](std::string_view line) { traces.emplace_back(line); });
  int shown = 0;
  int quits = 0;
  auto first = MakeTrayIcon(QStringLiteral("Zemor手机投放"), {[&] { ++shown; }, [&] { ++quits; }});
  // This second icon, with empty callbacks, shows that the message appears once, not once per
  // icon.
  auto second = MakeTrayIcon(QStringLiteral("Zemor手机投放"), {});
  base::SetTraceSinkForTesting(nullptr);
  // Offscreen has no tray: said once, and the icon stays shown for a tray that may come.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_NE(traces[0].find("no system tray"), std::string::npos);
  QSystemTrayIcon* icon = first->icon();
  EXPECT_TRUE(icon->isVisible());
  EXPECT_EQ(icon->toolTip(), QStringLiteral("Zemor手机投放"));
  EXPECT_FALSE(icon->icon().isNull());

  // Only Trigger calls showWindow; the double and middle clicks that follow leave the count at 1.
  Q_EMIT icon->activated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(shown, 1);
  Q_EMIT icon->activated(QSystemTrayIcon::DoubleClick);
  Q_EMIT icon->activated(QSystemTrayIcon::MiddleClick);
  EXPECT_EQ(shown, 1);

  // The context request opens the menu from the main loop; its quit entry runs `quit`.
  bool clicked = false;
  Q_EMIT icon->activated(QSystemTrayIcon::Context);
  // Runs on a later pass of the main loop. The open menu is found among the top-level widgets by
  // IsRunning.
  QTimer::singleShot(0, [&] {
    DLNATrayIconMenu* menu = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* m = dynamic_cast<DLNATrayIconMenu*>(w); m && m->IsRunning()) {
        menu = m;
      }
    }
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(menu));
    // A second context request while the menu is open opens no second menu.
    first->OpenMenu();
    QTest::mouseClick(QuitEntry(*menu), Qt::LeftButton);
    clicked = true;
  });
  // qWaitFor runs the event loop for up to 10 s until the quit callback has run.
  EXPECT_TRUE(QTest::qWaitFor([&] { return quits > 0; }, 10000));
  EXPECT_TRUE(clicked);
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(shown, 1);
}

TEST(ProgramIconTest, WindowAndTrayIconsAreCompiledIn) {
  for (int id : {kWindowIconId, kTrayIconId}) {
    SCOPED_TRACE(id);
    const QIcon icon = ProgramIcon(id);
    ASSERT_FALSE(icon.isNull());
    // The 22x22 pixmap has an opaque centre pixel, so the icon holds a real image and not just an
    // empty entry.
    const QImage image = icon.pixmap(22, 22).toImage();
    EXPECT_EQ(image.size(), QSize(22, 22));
    EXPECT_NE(image.pixelColor(11, 11).alpha(), 0);
  }
  // An id other than the two, such as 1, gives a null icon.
  EXPECT_TRUE(ProgramIcon(1).isNull());
}

}  // namespace
}  // namespace ui
