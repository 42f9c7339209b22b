/*
 * Paints the speaker button from its strip, picking the muted frame or the level, and sets an
 * accessible description while muted.
 */
#include "ui/volume_indicator.h"

#include <QPainter>

namespace ui {

VolumeIndicator::VolumeIndicator(QWidget* parent) : zemor_ui::Button(parent) {}

VolumeIndicator::~VolumeIndicator() = default;

void VolumeIndicator::SetMute(bool muted) {
  // An unchanged state returns early without repainting.
  if (muted == muted_) {
    return;
  }
  muted_ = muted;
  setAccessibleDescription(muted ? QStringLiteral("已静音") : QString());
  update();
}

void VolumeIndicator::DoPaint(QPainter& painter) {
  DrawImage(painter, CurrentState(), rect(), Frame());
  DrawFocusFrame(painter);
}

}  // namespace ui
