/*
 * Makes a checkable Button whose state reads and writes as 0 or 2; overriding nextCheckState, the
 * step Qt runs on a click before clicked is emitted, lets the automatic switch be turned off while
 * the click handler still runs.
 */
#include "ui/toolkit/check_box.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace zemor_ui {

CheckBox::CheckBox(QWidget* parent) : Button(parent) {
  setCheckable(true);
}

CheckBox::~CheckBox() = default;

void CheckBox::SetState(int state) {
  // Any value other than 0 checks the box, so SetState(1) checks it and GetState then returns 2.
  setChecked(state != kUnchecked);
}

int CheckBox::GetState() const {
  return isChecked() ? kChecked : kUnchecked;
}

void CheckBox::SetAutoSwitchState(bool autoSwitch) {
  autoSwitch_ = autoSwitch;
}

void CheckBox::nextCheckState() {
  if (autoSwitch_) {
    Button::nextCheckState();
  }
}

void CheckBox::DrawPlain() {
  QStylePainter p(this);
  QStyleOptionButton option;
  option.initFrom(this);
  option.text = text();
  option.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
  if (isDown()) {
    option.state |= QStyle::State_Sunken;
  }
  p.drawControl(QStyle::CE_CheckBox, option);
}

}  // namespace zemor_ui
