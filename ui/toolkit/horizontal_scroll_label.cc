/*
 * Scrolls an overflowing single line of text by one pixel every 30 ms, either on request or
 * automatically. UpdateTimer decides: it runs the timer while scrolling is wanted and the text is
 * wider than the label, and otherwise stops it and puts the text back at its start; text changes
 * and resizes call it again.
 */
#include "ui/toolkit/horizontal_scroll_label.h"

#include <QPainter>

namespace zemor_ui {

HorizontalScrollLabel::HorizontalScrollLabel(QWidget* parent) : Label(parent) {
  timer_.setInterval(30);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Step(); });
}

HorizontalScrollLabel::~HorizontalScrollLabel() = default;

void HorizontalScrollLabel::SetAutoScoll(bool autoScroll) {
  autoScroll_ = autoScroll;
  UpdateTimer();
}

void HorizontalScrollLabel::RunScroll(int run) {
  run_ = run != 0;
  if (!run_) {
    offset_ = 0;
    update();
  }
  UpdateTimer();
}

void HorizontalScrollLabel::UpdateTimer() {
  const bool overflow = !IsMultiLine() && TextWidth() > width();
  if ((run_ || autoScroll_) && overflow) {
    if (!timer_.isActive()) {
      timer_.start();
    }
    return;
  }
  timer_.stop();
  if (offset_ != 0) {
    offset_ = 0;
    update();
  }
}

void HorizontalScrollLabel::Step() {
  // The offset wraps at text width plus gap: text 200 wide cycles the offset through 0 to 239.
  offset_ = (offset_ + 1) % (TextWidth() + kGap);
  update();
}

void HorizontalScrollLabel::DoPaint(QPainter& painter) {
  if (!IsScrolling()) {
    Label::DoPaint(painter);
    return;
  }
  painter.setClipRect(rect());
  // Two copies: the second starts kGap after the first, so it reaches x 0 just as the offset wraps
  // back to 0.
  DrawText(painter, -offset_);
  DrawText(painter, TextWidth() + kGap - offset_);
}

void HorizontalScrollLabel::OnTextChanged() {
  Label::OnTextChanged();
  offset_ = 0;
  UpdateTimer();
}

void HorizontalScrollLabel::resizeEvent(QResizeEvent* event) {
  Label::resizeEvent(event);
  UpdateTimer();
}

}  // namespace zemor_ui
