#ifndef UI_VOLUME_VIEW_H_
#define UI_VOLUME_VIEW_H_

#include "ui/toolkit/track_bar.h"

namespace ui {

class DLNAVolumeControl;

// The volume's track bar (0..100, thumb shown, focus on click): hands the user's moves and wheel
// turns to its DLNAVolumeControl. Main thread.
class VolumeView : public zemor_ui::TrackBar {
 public:
  // `control` is not owned; it detaches itself before it goes.
  explicit VolumeView(DLNAVolumeControl* control);
  ~VolumeView() override;

  void DetachControl() { control_ = nullptr; }

 protected:
  // Steps the control's volume; the bar itself does not step.
  bool DoMouseWheel(const zemor_ui::MouseEvent& event) override;
  void DoMouseUp(const zemor_ui::MouseEvent& event) override;

 private:
  DLNAVolumeControl* control_;
};

}  // namespace ui

#endif  // UI_VOLUME_VIEW_H_
