/*
 * Registers a gtest global environment that creates one QApplication before the first test and
 * destroys it after the last. Also builds skin paths next to the test binary.
 */
#include "ui/toolkit/testing/qt_app_environment.h"

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>

namespace zemor_ui::testing {
namespace {

class QtAppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Static because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char arg0[] = "ui_toolkit_unittests";
    static char* argv[] = {arg0, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    // Turned off so that closing a test's only window does not quit the application.
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

}  // namespace

QString SkinPath(const QString& name) {
  return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name + QStringLiteral(".skn");
}

}  // namespace zemor_ui::testing
