/*
 * Paints one skin image, or one frame of it, into a rectangle chosen by the type, or fills the
 * control with a set colour instead. ArtRect picks the rectangle; presses and releases go to the
 * click helpers and are ignored otherwise, which lets them propagate to the parent.
 */
#include "ui/toolkit/image.h"

#include <QMouseEvent>
#include <QPainter>

namespace zemor_ui {

Image::Image(QWidget* parent) : QWidget(parent), Control(this) {
  setFocusPolicy(Qt::NoFocus);
}

Image::~Image() = default;

void Image::SetType(int type) {
  type_ = type;
  update();
}

void Image::SetColor(uint32_t argb) {
  color_ = QColor::fromRgba(argb);
  update();
}

void Image::SetFrame(int frame) {
  frame_ = frame;
  update();
}

QRectF Image::ArtRect() const {
  const SkinItem* item = Item();
  // The art size is the item's imageSize when set, else the control's own size.
  QSizeF art =
      item != nullptr && !item->imageSize.isEmpty() ? QSizeF(item->imageSize) : QSizeF(size());
  switch (type_) {
    case kCenter:
      break;
    case kKeepAspect:
      // Example: 40x20 art in a 100x100 control scales to 100x50, then centres at y 25.
      art = art.scaled(size(), Qt::KeepAspectRatio);
      break;
    default:
      // kStretch and any unknown type fill the whole control.
      return rect();
  }
  QRectF r(QPointF(), art);
  r.moveCenter(QRectF(rect()).center());
  return r;
}

void Image::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // A set colour overrides the art.
  if (color_) {
    painter.fillRect(rect(), *color_);
    return;
  }
  DrawImage(painter, QStringLiteral("normal"), ArtRect(), frame_);
}

void Image::mousePressEvent(QMouseEvent* event) {
  if (ClickPress(event)) {
    event->accept();
    return;
  }
  event->ignore();
}

void Image::mouseReleaseEvent(QMouseEvent* event) {
  if (ClickRelease(event)) {
    event->accept();
    return;
  }
  event->ignore();
}

}  // namespace zemor_ui
