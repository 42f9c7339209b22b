/*
 * Decides whether the guide is folded. Every view change goes through Collapse, Expand and
 * SetSwitchChecked, so collapsed_ and switchChecked_ always match what the view shows. showHelp_,
 * which the window saves, changes only in Init and on the user's clicks, never in
 * ShowHelpControls.
 */
#include "ui/main_form_guide.h"

namespace ui {

void MainFormGuide::Init(bool showHelp) {
  // Always folds first; Init(true) then unfolds, so the height goes 520 → 260 → 520.
  Collapse();
  showHelp_ = showHelp;
  if (showHelp_) {
    SetSwitchChecked(false);
    Expand();
  } else {
    SetSwitchChecked(true);
  }
  ShowHelpControls(true);
}

void MainFormGuide::OnHelpLabelClicked() {
  // A checked box means the guide is folded, so the click unfolds it.
  if (switchChecked_) {
    Expand();
    SetSwitchChecked(false);
    showHelp_ = true;
  } else {
    Collapse();
    SetSwitchChecked(true);
    showHelp_ = false;
  }
}

void MainFormGuide::OnSwitchClicked(bool checked) {
  switchChecked_ = checked;
  // A box state the guide already matches calls nothing.
  if (checked && !collapsed_) {
    Collapse();
    showHelp_ = false;
  } else if (!checked && collapsed_) {
    Expand();
    showHelp_ = true;
  }
}

void MainFormGuide::ShowHelpControls(bool show) {
  helpControlsVisible_ = show;
  view_->SetHelpControlsVisible(show);
  if (!show) {
    if (!collapsed_) {
      Collapse();
      SetSwitchChecked(true);
    }
  } else if (!switchChecked_ && collapsed_) {
    Expand();
    SetSwitchChecked(false);
  }
}

void MainFormGuide::Collapse() {
  view_->CollapseGuide();
  collapsed_ = true;
}

void MainFormGuide::Expand() {
  view_->ExpandGuide();
  collapsed_ = false;
}

void MainFormGuide::SetSwitchChecked(bool checked) {
  switchChecked_ = checked;
  view_->SetSwitchChecked(checked);
}

}  // namespace ui
