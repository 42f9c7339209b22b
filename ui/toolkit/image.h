#ifndef UI_TOOLKIT_IMAGE_H_
#define UI_TOOLKIT_IMAGE_H_

#include <cstdint>
#include <optional>

#include <QColor>
#include <QWidget>

#include "ui/toolkit/control.h"

namespace zemor_ui {

// A picture from the skin item's "normal" art, or a plain colour. Art made of a strip of frames
// shows one frame at a time. Mouse presses pass through to the window (which drags by them)
// unless a click handler is set. Main thread only.
class Image : public QWidget, public Control {
 public:
  enum Type {
    kStretch = 0,     // Fills the control.
    kCenter = 1,      // At the item's imageSize (else the control's size), centred.
    kKeepAspect = 2,  // As large as fits with the art's proportions, centred.
  };

  explicit Image(QWidget* parent = nullptr);
  ~Image() override;

  void SetType(int type);
  // Fills the control with `argb` instead of drawing art.
  void SetColor(uint32_t argb);
  void SetFrame(int frame);
  int GetFrame() const { return frame_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRectF ArtRect() const;

  int type_ = kStretch;
  int frame_ = 0;
  std::optional<QColor> color_;
};

}  // namespace zemor_ui

#endif  // UI_TOOLKIT_IMAGE_H_
