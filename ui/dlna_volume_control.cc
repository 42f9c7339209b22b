/*
 * Holds the volume value and mirrors it on the bar. Player values and mute move the bar silently
 * through MoveBar, while moves from the bar update the value and then run the callback.
 */
#include "ui/dlna_volume_control.h"

#include <algorithm>

#include "ui/volume_view.h"

namespace ui {

DLNAVolumeControl::DLNAVolumeControl() : view_(new VolumeView(this)) {}

DLNAVolumeControl::~DLNAVolumeControl() {
  if (!view_) {
    return;
  }
  // A view with a parent belongs to the window and is only detached here; only an unparented view
  // is deleted.
  if (view_->parent() == nullptr) {
    delete view_.data();
  } else {
    view_->DetachControl();
  }
}

VolumeView* DLNAVolumeControl::view() const {
  return view_.data();
}

void DLNAVolumeControl::SetVolume(int volume) {
  if (volume == volume_) {
    return;
  }
  // The raw value is compared before clamping, and the bar is capped separately: SetVolume(150)
  // stores 150 and moves the bar to 100.
  volume_ = std::clamp(volume, 0, kMaxVolume);
  MoveBar(std::min(volume, kBarMax));
}

void DLNAVolumeControl::ShowMuted(bool muted) {
  MoveBar(muted ? 0 : std::min(volume_, kBarMax));
}

void DLNAVolumeControl::OnBarMoved(int pos) {
  volume_ = std::clamp(pos, 0, kMaxVolume);
  RunChangeCallback();
}

void DLNAVolumeControl::OnWheel(int delta) {
  // Integer division drops any part of a notch: 240 makes 2 steps (-10 when negative) and ±119
  // makes none, yet the callback below still runs.
  volume_ = std::clamp(volume_ + kWheelStep * (delta / kWheelNotch), 0, kMaxVolume);
  MoveBar(std::min(volume_, kBarMax));
  RunChangeCallback();
}

void DLNAVolumeControl::MoveBar(int pos) {
  if (view_) {
    view_->SetTrackBarPosNoNotify(pos);
  }
}

void DLNAVolumeControl::RunChangeCallback() {
  if (changeCallback_) {
    // Runs a copy, so the callback may replace changeCallback_ while it is running.
    ChangeCallback callback = changeCallback_;
    callback(this);
  }
}

}  // namespace ui
