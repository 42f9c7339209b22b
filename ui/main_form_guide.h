#ifndef UI_MAIN_FORM_GUIDE_H_
#define UI_MAIN_FORM_GUIDE_H_

namespace ui {

// What the main window's guide area does for MainFormGuide. Main thread.
class GuideView {
 public:
  virtual ~GuideView() = default;

  // Collapse: the guide hidden and the window's bottom edge up by MainFormGuide::kGuideHeight;
  // expand: the reverse. Neither looks at the current state.
  virtual void CollapseGuide() = 0;
  virtual void ExpandGuide() = 0;
  // The switch box (checked = the guide is collapsed).
  virtual void SetSwitchChecked(bool checked) = 0;
  // The help label and the switch box together.
  virtual void SetHelpControlsVisible(bool visible) = 0;
};

// The decisions behind the main window's guide ("how to push music from the phone"): the help
// label and the switch box fold it away or bring it back, a song opening hides the help controls
// and folds the guide, and the user's last choice (showHelp) is what the window saves on quit.
// Plain class, driven without widgets by tests. Main thread.
class MainFormGuide {
 public:
  static constexpr int kGuideHeight = 260;

  // `view` is not owned and outlives this object.
  explicit MainFormGuide(GuideView* view) : view_(view) {}

  // The window was created: fold the guide, then unfold it again when `showHelp` (the stored
  // setting), and show the help controls.
  void Init(bool showHelp);
  // The help label toggles the guide and the switch box with it.
  void OnHelpLabelClicked();
  // The switch box was clicked and is now `checked`: the guide follows it.
  void OnSwitchClicked(bool checked);
  // Hiding folds the guide (and checks the box) unless it is folded; showing unfolds it (and
  // unchecks the box) unless the box is checked or the guide is unfolded.
  void ShowHelpControls(bool show);

  bool showHelp() const { return showHelp_; }
  bool collapsed() const { return collapsed_; }
  bool switchChecked() const { return switchChecked_; }
  bool helpControlsVisible() const { return helpControlsVisible_; }

 private:
  void Collapse();
  void Expand();
  void SetSwitchChecked(bool checked);

  GuideView* const view_;
  bool collapsed_ = false;
  bool switchChecked_ = false;
  bool showHelp_ = true;
  bool helpControlsVisible_ = true;
};

}  // namespace ui

#endif  // UI_MAIN_FORM_GUIDE_H_
