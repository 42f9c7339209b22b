#ifndef UI_TOOLKIT_CHECK_BOX_H_
#define UI_TOOLKIT_CHECK_BOX_H_

#include "ui/toolkit/button.h"

namespace zemor_ui {

// A two-state button. States are 0 (unchecked) and 2 (checked). A click switches the state
// before the click handler runs, unless SetAutoSwitchState(false): then only SetState changes
// it. SetState never runs the click handler. Main thread only.
class CheckBox : public Button {
 public:
  static constexpr int kUnchecked = 0;
  static constexpr int kChecked = 2;

  explicit CheckBox(QWidget* parent = nullptr);
  ~CheckBox() override;

  void SetState(int state);
  int GetState() const;
  void SetAutoSwitchState(bool autoSwitch);

 protected:
  void nextCheckState() override;
  void DrawPlain() override;

 private:
  bool autoSwitch_ = true;
};

}  // namespace zemor_ui

#endif  // UI_TOOLKIT_CHECK_BOX_H_
