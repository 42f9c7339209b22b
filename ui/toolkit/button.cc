/*
 * Paints a QAbstractButton either from its skin art or, when it has none, as a plain Qt push
 * button, deciding afresh on each paint through HasArt. Qt's clicked signal is connected to
 * Control::RunClick, so a mouse click and keyboard activation both reach the same handler. On the
 * art path, CurrentState picks the name of a state that has art from the checked, enabled, down
 * and hover conditions, then DoPaint draws that art, the text over it and the focus frame.
 */
#include "ui/toolkit/button.h"

#include <QEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace zemor_ui {

// WA_Hover makes Qt send HoverEnter and HoverLeave, which event() turns into repaints, because
// CurrentState depends on underMouse().
Button::Button(QWidget* parent) : QAbstractButton(parent), Control(this) {
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  // Every activation that emits clicked, whether by mouse or keyboard, goes through RunClick.
  QObject::connect(this, &QAbstractButton::clicked, this, [this] { RunClick(); });
}

Button::~Button() = default;

void Button::SetTextColor(uint32_t argb) {
  textColor_ = QColor::fromRgba(argb);
  update();
}

void Button::SetTextSize(int pixelSize) {
  textSize_ = pixelSize;
  setFont(TextFont());
  updateGeometry();
  update();
}

// A textSize_ of 0 means no size was set, so 12 pixels is used; SkinFont prefers the skin item's
// own font size, so SetTextSize only takes effect when the item gives none.
QFont Button::TextFont() const {
  return SkinFont(textSize_ > 0 ? textSize_ : 12);
}

// The skin's size wins; otherwise the size is measured from the text, using a single space for an
// empty text so the height is not zero, plus 16 by 6 pixels of padding.
QSize Button::sizeHint() const {
  if (const QSize skin = SkinSize(); !skin.isEmpty()) {
    return skin;
  }
  QStyleOptionButton option;
  option.initFrom(this);
  const QSize textSize =
      fontMetrics().size(Qt::TextShowMnemonic, text().isEmpty() ? QStringLiteral(" ") : text());
  return style()->sizeFromContents(QStyle::CT_PushButton, &option, textSize + QSize(16, 6), this);
}

void Button::OnTextChanged() {
  setText(GetText());
  Control::OnTextChanged();
}

void Button::OnSkinBound() {
  setFont(TextFont());
}

bool Button::HasArt() const {
  const SkinItem* item = Item();
  return item != nullptr && !item->images.empty() && GetSkinManager() != nullptr;
}

// For a checked, enabled, hovered button that is not pressed, the states tried are "checkedHover"
// and then "checked", and "normal" is returned when neither has art; a pressed button also tries
// its hover art before falling back.
QString Button::CurrentState() const {
  const bool hover = underMouse();
  const bool down = isDown();
  const bool enabled = isEnabled();
  const QString base = isChecked() ? QStringLiteral("checked") : QString();
  auto name = [&](const char* suffix) {
    if (base.isEmpty()) {
      return QString::fromLatin1(suffix);
    }
    QString s = QString::fromLatin1(suffix);
    // Capitalises the suffix to join it to the base, so "hover" becomes "Hover" in "checkedHover".
    s[0] = s[0].toUpper();
    return base + s;
  };
  QStringList order;
  if (!enabled) {
    order << name("disabled");
  } else if (down) {
    order << name("pressed") << name("hover");
  } else if (hover) {
    order << name("hover");
  }
  if (!base.isEmpty()) {
    order << base;
  }
  for (const QString& state : order) {
    if (HasImage(state)) {
      return state;
    }
  }
  return QStringLiteral("normal");
}

void Button::paintEvent(QPaintEvent* /*event*/) {
  if (!HasArt()) {
    DrawPlain();
    return;
  }
  QPainter painter(this);
  DoPaint(painter);
}

void Button::DrawPlain() {
  QStylePainter p(this);
  QStyleOptionButton option;
  option.initFrom(this);
  option.text = text();
  option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
  if (textColor_) {
    option.palette.setColor(QPalette::ButtonText, *textColor_);
  }
  p.drawControl(QStyle::CE_PushButton, option);
}

void Button::DoPaint(QPainter& painter) {
  const SkinItem* item = Item();
  QRectF art = rect();
  QRectF textArea = rect();
  // When the item gives an imageSize, the art keeps that size at the left edge, centred
  // vertically: a 24-pixel-high button with 16 by 16 art puts it at y = 4, and the text starts 4
  // pixels to the right of the art.
  if (item != nullptr && !item->imageSize.isEmpty()) {
    art = QRectF(0, (height() - item->imageSize.height()) / 2.0, item->imageSize.width(),
                 item->imageSize.height());
    textArea.setLeft(art.right() + 4);
  }
  DrawImage(painter, CurrentState(), art);
  if (!text().isEmpty()) {
    // The colour is SetTextColor's if one was set, otherwise the skin's "text" colour, otherwise
    // the palette's; a disabled button then takes the skin's "disabled" colour when the item has
    // one.
    QColor color = textColor_.value_or(
        SkinColor(QStringLiteral("text"), palette().color(QPalette::ButtonText)));
    if (!isEnabled()) {
      color = SkinColor(QStringLiteral("disabled"), color);
    }
    painter.setPen(color);
    painter.setFont(TextFont());
    const int align = item != nullptr && !item->imageSize.isEmpty()
                          ? Qt::AlignLeft | Qt::AlignVCenter
                          : Qt::AlignCenter;
    painter.drawText(textArea, align, text());
  }
  // The focus frame is drawn last so that it sits on top of the art and the text.
  DrawFocusFrame(painter);
}

bool Button::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
      update();
      break;
    default:
      break;
  }
  // Hover events only add a repaint; the base class still handles every event.
  return QAbstractButton::event(event);
}

}  // namespace zemor_ui
