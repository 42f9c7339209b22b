/*
 * Implements the skinned slider. Value math maps positions to x coordinates and back, keeping half
 * a thumb of margin at each end. paintEvent stacks track, cache, fill and thumb art, clipped at
 * those x positions. For the left button, mouse handling replaces QSlider's own, so a press jumps
 * straight to the clicked value and a drag follows it. The notify_ flag is cleared around
 * programmatic setRange and setValue calls, so the valueChanged connection does not run the
 * position handler for them.
 */
#include "ui/toolkit/track_bar.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "base/check.h"
#include "ui/toolkit/main_thread.h"

namespace zemor_ui {

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent), Control(this) {
  setFocusPolicy(Qt::StrongFocus);
  SetRange(0, 100);
  QObject::connect(this, &QAbstractSlider::valueChanged, this, [this] {
    if (notify_ && posChange_) {
      // Copied before the call so the handler can replace itself through SetPosChangeNotify
      // without destroying the function that is running.
      Handler handler = posChange_;
      handler(this);
    }
  });
}

TrackBar::~TrackBar() = default;

void TrackBar::SetRange(int min, int max) {
  ZM_DCHECK(OnMainThread());
  // setRange can clamp the current value and emit valueChanged; notify_ keeps that from reaching
  // the handler.
  notify_ = false;
  setRange(min, max);
  notify_ = true;
  // Steps scale with the span. 0..100 gives a single step of 1 and a page step of 10; 0..5000
  // gives 50 and 500. An empty or reversed range counts as span 1.
  const int span = std::max(1, max - min);
  setSingleStep(std::max(1, span / 100));
  setPageStep(std::max(1, span / 10));
}

void TrackBar::SetTrackBarPos(int pos) {
  // Sets the value without the signal path, then calls the handler once directly, even when the
  // value did not change.
  SetTrackBarPosNoNotify(pos);
  if (posChange_) {
    Handler handler = posChange_;
    handler(this);
  }
}

void TrackBar::SetTrackBarPosNoNotify(int pos) {
  ZM_DCHECK(OnMainThread());
  notify_ = false;
  setValue(pos);
  notify_ = true;
}

void TrackBar::ShowThumb(bool show) {
  thumbShown_ = show;
  update();
}

void TrackBar::EnableCache(bool enable) {
  cacheEnabled_ = enable;
  update();
}

void TrackBar::SetCachePos(int pos) {
  ZM_DCHECK(OnMainThread());
  // Kept inside the current range, so 150 on 0..100 stores 100.
  cachePos_ = std::clamp(pos, minimum(), maximum());
  update();
}

void TrackBar::SetPosChangeNotify(Handler handler) {
  posChange_ = std::move(handler);
}

void TrackBar::SetMouseDownNotify(Handler handler) {
  mouseDown_ = std::move(handler);
}

void TrackBar::SetMouseUpNotify(Handler handler) {
  mouseUp_ = std::move(handler);
}

void TrackBar::DoMouseDown(const MouseEvent& /*event*/) {
  if (mouseDown_) {
    Handler handler = mouseDown_;
    handler(this);
  }
}

void TrackBar::DoMouseUp(const MouseEvent& /*event*/) {
  if (mouseUp_) {
    Handler handler = mouseUp_;
    handler(this);
  }
}

bool TrackBar::DoMouseWheel(const MouseEvent& /*event*/) {
  return false;
}

// Art needs both a "track" image and a registered manager to render it; otherwise painting falls
// back to QSlider.
bool TrackBar::HasArt() const {
  const SkinItem* item = Item();
  return item != nullptr && item->images.count(QStringLiteral("track")) != 0 &&
         GetSkinManager() != nullptr;
}

// Without an imageSize the thumb is a square as tall as the bar.
QSizeF TrackBar::ThumbSize() const {
  const SkinItem* item = Item();
  if (item != nullptr && !item->imageSize.isEmpty()) {
    return item->imageSize;
  }
  return {static_cast<qreal>(height()), static_cast<qreal>(height())};
}

// Example: width 200, thumb 20, range 0..100. Value 50 gives 10 + 0.5 * 180 = 100, the centre;
// value 0 sits at 10, half a thumb in.
qreal TrackBar::XOf(int v) const {
  const qreal thumb = thumbShown_ ? ThumbSize().width() : 0;
  const qreal span = std::max<qreal>(0, width() - thumb);
  const int range = maximum() - minimum();
  const qreal fraction = range > 0 ? static_cast<qreal>(v - minimum()) / range : 0;
  return thumb / 2 + fraction * span;
}

// The inverse of XOf, with clamping: in the example above x 100 gives 50 and x 0 clamps to the
// minimum. When the bar is no wider than the thumb, every x maps to the minimum.
int TrackBar::ValueAt(qreal x) const {
  const qreal thumb = thumbShown_ ? ThumbSize().width() : 0;
  const qreal span = width() - thumb;
  if (span <= 0) {
    return minimum();
  }
  const qreal fraction = std::clamp((x - thumb / 2) / span, 0.0, 1.0);
  return minimum() + qRound(fraction * (maximum() - minimum()));
}

void TrackBar::paintEvent(QPaintEvent* event) {
  if (!HasArt()) {
    QSlider::paintEvent(event);
    return;
  }
  QPainter painter(this);
  const QRectF all = rect();
  DrawImage(painter, QStringLiteral("track"), all);
  // Cache and fill are full-size art clipped at their x, so the art is revealed up to that point
  // rather than stretched.
  if (cacheEnabled_ && cachePos_ > minimum()) {
    painter.save();
    painter.setClipRect(QRectF(0, 0, XOf(cachePos_), height()));
    DrawImage(painter, QStringLiteral("cache"), all);
    painter.restore();
  }
  // At the start there is nothing to fill (no stub under a hidden thumb).
  if (value() > minimum()) {
    painter.save();
    painter.setClipRect(QRectF(0, 0, XOf(value()), height()));
    DrawImage(painter, QStringLiteral("fill"), all);
    painter.restore();
  }
  // A disabled bar shows no thumb.
  if (thumbShown_ && isEnabled()) {
    const QSizeF thumb = ThumbSize();
    QRectF r(QPointF(), thumb);
    r.moveCenter(QPointF(XOf(value()), height() / 2.0));
    DrawImage(painter, QStringLiteral("thumb"), r);
  }
  DrawFocusFrame(painter);
}

void TrackBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QSlider::mousePressEvent(event);
    return;
  }
  // Takes focus on a click when the policy allows it, so keys move the bar afterwards.
  if (focusPolicy() & Qt::ClickFocus) {
    setFocus(Qt::MouseFocusReason);
  }
  dragging_ = true;
  // Marks the slider as down before the press handler runs and before the value jumps to the
  // click.
  setSliderDown(true);
  DoMouseDown(MouseEvent::From(*event));
  // The jump goes through setValue with notify_ set, so the position handler runs after the
  // mouse-down handler.
  setValue(ValueAt(event->position().x()));
  event->accept();
}

void TrackBar::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) {
    setValue(ValueAt(event->position().x()));
    event->accept();
    return;
  }
  QSlider::mouseMoveEvent(event);
}

void TrackBar::mouseReleaseEvent(QMouseEvent* event) {
  // Only a release that ends a left-button drag is handled here; any other release goes to
  // QSlider.
  if (!dragging_ || event->button() != Qt::LeftButton) {
    QSlider::mouseReleaseEvent(event);
    return;
  }
  dragging_ = false;
  // The final value is set before sliderDown is cleared and before the mouse-up handler runs, so
  // that handler sees the released position.
  setValue(ValueAt(event->position().x()));
  setSliderDown(false);
  DoMouseUp(MouseEvent::From(*event));
  event->accept();
}

void TrackBar::wheelEvent(QWheelEvent* event) {
  // The default DoMouseWheel returns false, so QSlider steps the value and the position handler
  // runs through valueChanged.
  if (DoMouseWheel(MouseEvent::From(*event))) {
    event->accept();
    return;
  }
  QSlider::wheelEvent(event);
}

QSize TrackBar::sizeHint() const {
  // A non-empty size from SkinSize takes precedence over QSlider's own hint.
  if (const QSize skin = SkinSize(); !skin.isEmpty()) {
    return skin;
  }
  return QSlider::sizeHint();
}

}  // namespace zemor_ui
