/*
 * Draws elapsed over total play time as one line of text and, when enabled, flips between elapsed
 * and remaining time on each left press. The time setters clamp their values at zero, refresh the
 * accessible name from DisplayText and repaint, so painting and the accessible name show the same
 * string.
 */
#include "ui/toolkit/digital_time.h"

#include <algorithm>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "base/check.h"
#include "ui/toolkit/main_thread.h"

namespace zemor_ui {

DigitalTime::DigitalTime(QWidget* parent) : QWidget(parent), Control(this) {
  // Takes no keyboard focus; it only reacts to presses.
  setFocusPolicy(Qt::NoFocus);
}

DigitalTime::~DigitalTime() = default;

void DigitalTime::SetAlignment(int alignment) {
  alignment_ = alignment;
  update();
}

void DigitalTime::EnableReverseOnMouseDown(bool enable) {
  reverseOnMouseDown_ = enable;
  // Switching the feature off also returns to elapsed time, so the control does not stay on
  // remaining time with no press able to switch it back.
  if (!enable) {
    reversed_ = false;
  }
  update();
}

void DigitalTime::SetTotalDigitalTime(int64_t seconds) {
  ZM_DCHECK(OnMainThread());
  // Negative totals become 0, as do negative times in SetDigitalTime.
  total_ = std::max<int64_t>(0, seconds);
  setAccessibleName(DisplayText());
  update();
}

void DigitalTime::SetDigitalTime(int64_t seconds) {
  ZM_DCHECK(OnMainThread());
  time_ = std::max<int64_t>(0, seconds);
  setAccessibleName(DisplayText());
  update();
}

// Example: 61 gives h 0, m 1, s 1, so "01:01"; 3725 gives h 1, so the three-part form "1:02:05".
QString DigitalTime::FormatSeconds(int64_t seconds) {
  const int64_t h = seconds / 3600;
  const int64_t m = (seconds / 60) % 60;
  const int64_t s = seconds % 60;
  if (h > 0) {
    return QStringLiteral("%1:%2:%3")
        .arg(h)
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'));
  }
  return QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

QString DigitalTime::DisplayText() const {
  // Remaining time is clamped at 0 when time_ passes total_, so it shows "-00:00" rather than a
  // negative count.
  const QString now =
      reversed_ ? QStringLiteral("-") + FormatSeconds(std::max<int64_t>(0, total_ - time_))
                : FormatSeconds(time_);
  return now + QLatin1Char('/') + FormatSeconds(total_);
}

QSize DigitalTime::sizeHint() const {
  // The skin item's size wins; otherwise the size of a wide sample text in the current font.
  if (const QSize skin = SkinSize(); !skin.isEmpty()) {
    return skin;
  }
  return QFontMetrics(font()).size(0, QStringLiteral("-00:00/00:00"));
}

void DigitalTime::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(SkinColor(QStringLiteral("text"), palette().color(QPalette::WindowText)));
  // Any alignment value other than 1 or 2 draws at the left.
  const int h = alignment_ == 2   ? Qt::AlignRight
                : alignment_ == 1 ? Qt::AlignHCenter
                                  : Qt::AlignLeft;
  painter.drawText(rect(), h | Qt::AlignVCenter, DisplayText());
}

void DigitalTime::mousePressEvent(QMouseEvent* event) {
  // A press toggles only with the feature on and the left button; other presses are ignored so
  // they reach the parent widget.
  if (reverseOnMouseDown_ && event->button() == Qt::LeftButton) {
    reversed_ = !reversed_;
    update();
    event->accept();
    return;
  }
  event->ignore();
}

}  // namespace zemor_ui
