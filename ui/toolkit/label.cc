/*
 * Measures and draws label text in the skin's font, on one line or laid out over several, and can
 * resize the label to its text. Layout is the one place lines are broken, wrapped and stacked, so
 * measuring (GetMultiLineTextSize) and multi-line drawing agree on line heights and spacing. Fit
 * does the resizing after each change that affects the text's size, and defers it while the label
 * is hidden until the Show event. DrawText is shared with subclasses, which pass an x offset to
 * draw the one-line text unelided at any position.
 */
#include "ui/toolkit/label.h"

#include <cmath>
#include <limits>

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include "base/check.h"
#include "ui/toolkit/main_thread.h"

namespace zemor_ui {
namespace {

// CRLF counts as one break: "a\r\nb" and "a\nb" both give two paragraphs, and empty text gives one
// empty paragraph.
QStringList Paragraphs(const QString& text) {
  QString t = text;
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return t.split(QLatin1Char('\n'));
}

// Lays out the paragraphs, wrapped at `width` when positive; calls `line(textLine)` for each
// line, positioned, and returns the total height.
template <class F>
qreal Layout(const QString& text, const QFont& font, int width, int spacing, F&& line) {
  qreal y = 0;
  bool first = true;
  for (const QString& paragraph : Paragraphs(text)) {
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
      // Without wrapping, a line width of 1e6 keeps each paragraph on one line.
      l.setLineWidth(width > 0 ? width : 1e6);
      if (!first) {
        // Spacing goes before every line but the very first, across paragraphs too: two lines
        // measure h1 + spacing + h2.
        y += spacing;
      }
      first = false;
      l.setPosition(QPointF(0, y));
      y += l.height();
    }
    layout.endLayout();
    // Lines are handed out only after endLayout, when their positions are final.
    for (int i = 0; i < layout.lineCount(); ++i) {
      line(layout.lineAt(i));
    }
  }
  return y;
}

}  // namespace

Label::Label(QWidget* parent) : QWidget(parent), Control(this) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
}

Label::~Label() = default;

QFont Label::TextFont() const {
  // A text size of 0 or less falls back to 12 pixels.
  return SkinFont(textSize_ > 0 ? textSize_ : 12);
}

void Label::SetTextSize(int pixelSize) {
  ZM_DCHECK(OnMainThread());
  textSize_ = pixelSize;
  // The font is set first because Fit measures with it.
  setFont(TextFont());
  Fit();
  update();
}

void Label::SetTextColor(uint32_t argb) {
  textColor_ = QColor::fromRgba(argb);
  update();
}

void Label::SetTextAlignment(int alignment) {
  alignment_ = alignment;
  update();
}

void Label::SetMultiLine(bool multiLine) {
  multiLine_ = multiLine;
  Fit();
  update();
}

void Label::SetLineSpacing(int pixels) {
  lineSpacing_ = pixels;
  Fit();
  update();
}

void Label::FitToText() {
  // The cap is the larger of the current width and the skin item's width; when both are zero it
  // stays 0, which Fit treats as no limit.
  fitMaxWidth_ = std::max(width(), Item() != nullptr && Item()->rect ? Item()->rect->width() : 0);
  Fit();
}

void Label::SetAutoElide(bool autoElide) {
  autoElide_ = autoElide;
  update();
}

void Label::SetEnableAutoChangeColor(bool enable) {
  autoChangeColor_ = enable;
  update();
}

void Label::SetClickHandler(ClickHandler handler) {
  // An empty handler restores the arrow cursor.
  setCursor(handler ? Qt::PointingHandCursor : Qt::ArrowCursor);
  SetOnClick(std::move(handler));
}

QSize Label::GetMultiLineTextSize(const QString& text, int width, int* lineCount) const {
  qreal widest = 0;
  int lines = 0;
  const qreal height = Layout(text, TextFont(), width, lineSpacing_, [&](const QTextLine& l) {
    widest = std::max(widest, l.naturalTextWidth());
    ++lines;
  });
  if (lineCount != nullptr) {
    *lineCount = lines;
  }
  // Rounded up so the text is not clipped by a fraction of a pixel.
  return {static_cast<int>(std::ceil(widest)), static_cast<int>(std::ceil(height))};
}

int Label::TextWidth() const {
  // Measures DisplayText, so line ends count as spaces.
  return static_cast<int>(std::ceil(QFontMetricsF(TextFont()).horizontalAdvance(DisplayText())));
}

QString Label::DisplayText() const {
  QString t = GetText();
  t.replace(QStringLiteral("\r\n"), QStringLiteral(" "))
      .replace(QLatin1Char('\n'), QLatin1Char(' '));
  return t;
}

QSize Label::sizeHint() const {
  if (const QSize skin = SkinSize(); !skin.isEmpty()) {
    return skin;
  }
  // Without a skin size, a multi-line label asks for its unwrapped text's size.
  if (multiLine_) {
    return GetMultiLineTextSize(GetText(), -1);
  }
  return {TextWidth(), static_cast<int>(std::ceil(QFontMetricsF(TextFont()).height()))};
}

void Label::Fit() {
  // Not fitting: only tell the layout the size hint may have changed.
  if (!fitMaxWidth_) {
    updateGeometry();
    return;
  }
  // A hidden label defers; event() runs the fit on Show.
  if (!isVisible()) {
    fitPending_ = true;
    return;
  }
  fitPending_ = false;
  // A label without a width of its own (no skin place) follows its text without a limit.
  const int cap = *fitMaxWidth_ > 0 ? *fitMaxWidth_ : std::numeric_limits<int>::max();
  QRect r = geometry();
  if (multiLine_) {
    // A capped multi-line label keeps the cap's width and takes the height of its text wrapped at
    // that width.
    const QSize need = GetMultiLineTextSize(GetText(), *fitMaxWidth_ > 0 ? cap : -1);
    r.setWidth(*fitMaxWidth_ > 0 ? cap : need.width());
    // The height is at least 1 pixel.
    r.setHeight(std::max(need.height(), 1));
  } else {
    const int w = std::min(TextWidth(), cap);
    // Keeps the aligned edge: with left 0 and width 120 (right() 119) and text 80 wide, right
    // alignment gives left 40; centre alignment takes center().x() 59 and gives left 19, width 80.
    if (alignment_ == kAlignRight) {
      r.setLeft(r.right() + 1 - w);
    } else if (alignment_ == kAlignCenter) {
      const int center = r.center().x();
      r.setLeft(center - w / 2);
      r.setWidth(w);
    } else {
      r.setWidth(w);
    }
  }
  setGeometry(r);
  updateGeometry();
}

void Label::OnTextChanged() {
  ZM_DCHECK(OnMainThread());
  Fit();
  // The label is resized before the base notification runs.
  Control::OnTextChanged();
}

void Label::OnSkinBound() {
  // Reapplies the font once a skin item is bound, because TextFont comes from SkinFont.
  setFont(TextFont());
}

QColor Label::CurrentColor() const {
  // Colour precedence: an explicit colour, else the skin's "text", else the palette; hover may
  // then replace it, and disabled replaces everything.
  QColor color =
      textColor_.value_or(SkinColor(QStringLiteral("text"), palette().color(QPalette::WindowText)));
  if (autoChangeColor_ && underMouse()) {
    // Hover without a skin "hover" colour lightens the base colour by 30 percent.
    color = SkinColor(QStringLiteral("hover"), color.lighter(130));
  }
  if (!isEnabled()) {
    color = SkinColor(QStringLiteral("disabled"),
                      palette().color(QPalette::Disabled, QPalette::WindowText));
  }
  return color;
}

void Label::DrawText(QPainter& painter, int x) const {
  painter.setPen(CurrentColor());
  painter.setFont(TextFont());
  if (!multiLine_) {
    const QString text = DisplayText();
    const QFontMetrics metrics(TextFont());
    // A non-zero x is the scrolling path: the whole text, unelided, in a rectangle one pixel wider
    // than its measured width, starting at x.
    if (x != 0) {
      painter.drawText(QRect(x, 0, TextWidth() + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                       text);
      return;
    }
    // Eliding cuts at the label's width with a trailing ellipsis.
    const QString shown = autoElide_ ? metrics.elidedText(text, Qt::ElideRight, width()) : text;
    const int flags = (alignment_ == kAlignRight    ? Qt::AlignRight
                       : alignment_ == kAlignCenter ? Qt::AlignHCenter
                                                    : Qt::AlignLeft) |
                      Qt::AlignVCenter;
    painter.drawText(rect(), flags, shown);
    return;
  }
  // Multi-line text wraps at the label's width, and each line shifts by its own free space to
  // follow the alignment.
  Layout(GetText(), TextFont(), width(), lineSpacing_, [&](const QTextLine& l) {
    qreal dx = 0;
    if (alignment_ == kAlignRight) {
      dx = width() - l.naturalTextWidth();
    } else if (alignment_ == kAlignCenter) {
      dx = (width() - l.naturalTextWidth()) / 2;
    }
    l.draw(&painter, QPointF(dx, 0));
  });
}

void Label::DoPaint(QPainter& painter) {
  DrawText(painter, 0);
}

void Label::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QColor back = SkinColor(QStringLiteral("back"), QColor());
  // The background is filled only when the skin gives a "back" colour and the control is not
  // transparent.
  if (back.isValid() && !IsTransparent()) {
    painter.fillRect(rect(), back);
  }
  DoPaint(painter);
}

void Label::mousePressEvent(QMouseEvent* event) {
  if (ClickPress(event)) {
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void Label::mouseReleaseEvent(QMouseEvent* event) {
  if (ClickRelease(event)) {
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

bool Label::event(QEvent* event) {
  // Runs the fit that was deferred while hidden, before the widget handles Show.
  if (event->type() == QEvent::Show && fitPending_) {
    Fit();
  }
  // Hover enter and leave repaint only when the hover colour is in use.
  if (autoChangeColor_ &&
      (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)) {
    update();
  }
  return QWidget::event(event);
}

}  // namespace zemor_ui
