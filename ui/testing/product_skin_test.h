#ifndef UI_TESTING_PRODUCT_SKIN_TEST_H_
#define UI_TESTING_PRODUCT_SKIN_TEST_H_

#include <gtest/gtest.h>

#include <memory>

#include "ui/toolkit/skin_manager.h"
#include "ui/toolkit/testing/qt_app_environment.h"

namespace ui::fakes {

// A test whose windows bind the program's own skin (bin/zemor_dlna.skn, with the program's skin
// settings), registered for the test's run. Widgets run offscreen on the test's main thread.
class ProductSkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    skin_ = std::make_unique<zemor_ui::SkinManager>();
    ASSERT_TRUE(skin_->Load(zemor_ui::testing::SkinPath("zemor_dlna"), false));
    skin_->SetAlpha(127, false);
    skin_->SetSkinAlpha(149, false);
    skin_->SetLayered(false, false);
    skin_->SetBackColor(0xff2b93e6, false);
    zemor_ui::RegisterSkinManager(skin_.get());
  }
  void TearDown() override {
    zemor_ui::UnRegisterSkinManager();
    skin_.reset();
  }

 private:
  std::unique_ptr<zemor_ui::SkinManager> skin_;
};

}  // namespace ui::fakes

#endif  // UI_TESTING_PRODUCT_SKIN_TEST_H_
