#include "ui/toolkit/space_key_filter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "ui/toolkit/button.h"
#include "ui/toolkit/form.h"

namespace zemor_ui {
namespace {

TEST(SpaceKeyFilterTest, SpaceReachesTextEditsButNeverPressesAButton) {
  Form form;
  auto* button = new Button;
  button->SetText("断开连接");
  int clicks = 0;
  button->SetOnClick([&](Control*) { ++clicks; });
  form.AddControl(button);
  auto* edit = new QLineEdit(&form);
  auto* text = new QPlainTextEdit(&form);
  form.Create();
  form.show();

  // Without the rule, Qt's button clicks on space: the check below would catch a broken filter.
  button->setFocus();
  QTest::keyClick(button, Qt::Key_Space);
  ASSERT_EQ(clicks, 1);

  SpaceKeyFilter filter;
  qApp->installEventFilter(&filter);
  QTest::keyClick(button, Qt::Key_Space);
  EXPECT_EQ(clicks, 1);
  QTest::keyClick(button, Qt::Key_Return);  // Other keys still work.
  EXPECT_EQ(clicks, 2);

  QTest::keyClicks(edit, "a b");
  EXPECT_EQ(edit->text(), "a b");
  QTest::keyClicks(text, "c d");
  EXPECT_EQ(text->toPlainText(), "c d");
  qApp->removeEventFilter(&filter);
}

}  // namespace
}  // namespace zemor_ui
