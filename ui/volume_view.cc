/*
 * Hands the track bar's position changes and wheel turns to a DLNAVolumeControl; after
 * DetachControl both go nowhere.
 */
#include "ui/volume_view.h"

#include <algorithm>

#include "ui/dlna_volume_control.h"

namespace ui {

VolumeView::VolumeView(DLNAVolumeControl* control) : control_(control) {
  SetRange(0, DLNAVolumeControl::kBarMax);
  // Set without notifying, so building the view sends nothing back to the control; volumes above
  // kBarMax show at the end.
  SetTrackBarPosNoNotify(std::min(control->volume(), DLNAVolumeControl::kBarMax));
  ShowThumb(true);
  SetFocusOnClick(true);
  SetPosChangeNotify([this](zemor_ui::TrackBar* bar) {
    if (control_ != nullptr) {
      control_->OnBarMoved(bar->GetTrackBarPos());
    }
  });
}

VolumeView::~VolumeView() = default;

bool VolumeView::DoMouseWheel(const zemor_ui::MouseEvent& event) {
  if (control_ != nullptr) {
    control_->OnWheel(event.wheelDelta);
  }
  return true;
}

void VolumeView::DoMouseUp(const zemor_ui::MouseEvent& event) {
  zemor_ui::TrackBar::DoMouseUp(event);
}

}  // namespace ui
