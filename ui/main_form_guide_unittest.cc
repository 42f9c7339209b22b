#include "ui/main_form_guide.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui {
namespace {

// Records the guide's effects and keeps the window height they add up to.
class RecordingGuideView : public GuideView {
 public:
  static constexpr int kFullHeight = 520;

  int height = kFullHeight;
  bool switchChecked = false;
  bool helpVisible = true;
  std::vector<std::string> calls;

  void CollapseGuide() override {
    height -= MainFormGuide::kGuideHeight;
    calls.push_back("Collapse");
  }
  void ExpandGuide() override {
    height += MainFormGuide::kGuideHeight;
    calls.push_back("Expand");
  }
  void SetSwitchChecked(bool checked) override { switchChecked = checked; }
  void SetHelpControlsVisible(bool visible) override { helpVisible = visible; }
};

TEST(MainFormGuideTest, StoredChoiceDecidesTheFirstLook) {
  const struct {
    bool showHelp;
    int height;
    bool switchChecked;
  } kCases[] = {{true, 520, false}, {false, 260, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.showHelp);
    RecordingGuideView view;
    MainFormGuide guide(&view);
    guide.Init(c.showHelp);
    EXPECT_EQ(view.height, c.height);
    EXPECT_EQ(view.switchChecked, c.switchChecked);
    EXPECT_EQ(guide.collapsed(), !c.showHelp);
    EXPECT_TRUE(view.helpVisible);
    EXPECT_EQ(guide.showHelp(), c.showHelp);
  }
}

TEST(MainFormGuideTest, HelpLabelAndSwitchToggleAndRememberTheChoice) {
  RecordingGuideView view;
  MainFormGuide guide(&view);
  guide.Init(true);

  guide.OnHelpLabelClicked();
  EXPECT_EQ(view.height, 260);
  EXPECT_TRUE(view.switchChecked);
  EXPECT_FALSE(guide.showHelp());
  guide.OnHelpLabelClicked();
  EXPECT_EQ(view.height, 520);
  EXPECT_FALSE(view.switchChecked);
  EXPECT_TRUE(guide.showHelp());

  // The switch box switched itself before its click arrives.
  guide.OnSwitchClicked(true);
  EXPECT_EQ(view.height, 260);
  EXPECT_FALSE(guide.showHelp());
  guide.OnSwitchClicked(false);
  EXPECT_EQ(view.height, 520);
  EXPECT_TRUE(guide.showHelp());
  // A box state the guide already matches moves nothing.
  view.calls.clear();
  guide.OnSwitchClicked(false);
  EXPECT_TRUE(view.calls.empty());
}

TEST(MainFormGuideTest, SongHidesTheHelpControlsAndFoldsTheGuideOnce) {
  RecordingGuideView view;
  MainFormGuide guide(&view);
  guide.Init(true);
  guide.ShowHelpControls(false);
  guide.ShowHelpControls(false);  // A second song: already folded.
  EXPECT_EQ(view.height, 260);
  EXPECT_FALSE(view.helpVisible);
  EXPECT_TRUE(view.switchChecked);
  // The user's own choice, saved on quit, is not what a song did.
  EXPECT_TRUE(guide.showHelp());

  // Shown again: a checked box keeps the guide folded.
  guide.ShowHelpControls(true);
  EXPECT_EQ(view.height, 260);
  EXPECT_TRUE(view.helpVisible);
}

}  // namespace
}  // namespace ui
