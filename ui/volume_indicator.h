#ifndef UI_VOLUME_INDICATOR_H_
#define UI_VOLUME_INDICATOR_H_

#include "ui/toolkit/button.h"

namespace ui {

// The speaker button beside the volume bar. Its art is a strip of five frames: levels 0..3 and,
// last, muted. It shows the player's mute state (SetMute, on the player's mute event); a click
// asks for the opposite through the window. Main thread.
class VolumeIndicator : public zemor_ui::Button {
 public:
  static constexpr int kMutedFrame = 4;

  explicit VolumeIndicator(QWidget* parent = nullptr);
  ~VolumeIndicator() override;

  void SetMute(bool muted);
  bool IsMuted() const { return muted_; }
  // The frame painted: kMutedFrame when muted, else the level.
  int Frame() const { return muted_ ? kMutedFrame : level_; }

 protected:
  void DoPaint(QPainter& painter) override;

 private:
  const int level_ = 3;
  bool muted_ = false;
};

}  // namespace ui

#endif  // UI_VOLUME_INDICATOR_H_
