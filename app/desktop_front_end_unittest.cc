// The desktop front end's skin step in the program's application object: the product skin
// registered and loaded, the space-key rule on the whole application while the skin is loaded,
// and both gone after UnloadSkin (also when the skin file is missing).
#include "app/desktop_front_end.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "tests/support/paths.h"
#include "ui/toolkit/button.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/skin_manager.h"

namespace app {
namespace {

TEST(DesktopFrontEndTest, SkinAndSpaceRuleLiveFromLoadSkinToUnloadSkin) {
  static int argc = 1;
  static char name[] = "desktop_front_end_unittests";
  static char* argv[] = {name, nullptr};
  DesktopFrontEnd frontEnd;
  std::unique_ptr<QCoreApplication> application = frontEnd.CreateApplication(argc, argv);
  ASSERT_NE(qobject_cast<QApplication*>(application.get()), nullptr);

  zemor_ui::Form form;
  auto* button = new zemor_ui::Button;
  int clicks = 0;
  button->SetOnClick([&](zemor_ui::Control*) { ++clicks; });
  form.AddControl(button);
  form.Create();
  form.show();
  button->setFocus();

  const struct {
    const char* name;
    std::filesystem::path skin;
    bool loaded;
  } kCases[] = {
      {"the product skin", test_support::BinaryDir() / "bin" / "zemor_dlna.skn", true},
      {"no skin file", test_support::BinaryDir() / "bin" / "missing.skn", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    frontEnd.LoadSkin(c.skin);
    ASSERT_NE(zemor_ui::GetSkinManager(), nullptr);
    EXPECT_EQ(zemor_ui::GetSkinManager()->IsLoaded(), c.loaded);
    // A space never presses the focused button while the program runs.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks, 0);

    frontEnd.UnloadSkin();
    EXPECT_EQ(zemor_ui::GetSkinManager(), nullptr);
    // The rule went with the skin: Qt's own button clicks on space again.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    clicks = 0;
  }
}

}  // namespace
}  // namespace app
