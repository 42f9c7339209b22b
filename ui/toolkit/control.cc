/*
 * Holds the state shared by every skinned widget class: a copy of the skin item found by SetName,
 * the text, the requested visibility and the click handler. SetName applies the item's geometry,
 * accessible name and font, then calls OnSkinBound; the drawing helpers read the copied item and
 * the registered SkinManager each time they run. Buttons reach RunClick through Qt's clicked
 * signal, while other controls feed mouse events to ClickPress and ClickRelease.
 */
#include "ui/toolkit/control.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

namespace zemor_ui {

Control::Control(QWidget* self) : self_(self) {
  self_->setFont(SkinFont(12));
}

Control::~Control() = default;

void Control::SetName(const QString& name) {
  name_ = name;
  self_->setObjectName(name);
  // Clearing the item first means a name with no matching skin item unbinds the control; the item
  // is copied, so later changes to the skin are not seen until SetName runs again.
  item_.reset();
  if (const SkinItem* item = FindSkinItem(name)) {
    item_ = *item;
  }
  if (!item_) {
    return;
  }
  if (item_->rect) {
    // A window takes only its size from the skin and keeps its place; a child control takes the
    // whole rectangle.
    if (self_->isWindow() && IsWindowControl()) {
      self_->resize(item_->rect->size());
    } else {
      self_->setGeometry(*item_->rect);
    }
  }
  // An accessible name set through SetAccessibleName always wins over the skin's.
  if (!item_->accessibleName.isEmpty() && !accessibleNameSet_) {
    self_->setAccessibleName(item_->accessibleName);
  }
  // The font is set again because the bound item may give its own font size.
  self_->setFont(SkinFont(12));
  OnSkinBound();
  self_->update();
}

void Control::SetText(const QString& text) {
  text_ = text;
  // Line breaks become spaces, so "A\r\nB" is announced as "A B".
  if (!accessibleNameSet_ && (!item_ || item_->accessibleName.isEmpty())) {
    QString plain = text;
    self_->setAccessibleName(plain.replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
  }
  OnTextChanged();
}

void Control::OnTextChanged() {
  self_->update();
}

void Control::SetVisible(bool visible) {
  visible_ = visible;
  // A control still without its container is a parentless widget: showing it would open a
  // window of its own. Its container shows it when it is added.
  if (!self_->isWindow() || IsWindowControl()) {
    self_->setVisible(visible);
  }
}

bool Control::IsVisible() const {
  // A window reports Qt's real visibility; any other control reports what it asked for, since it
  // may not have been added to its container yet.
  return IsWindowControl() ? self_->isVisible() : visible_;
}

void Control::SetEnabled(bool enabled) {
  self_->setEnabled(enabled);
}

bool Control::IsEnabled() const {
  return self_->isEnabled();
}

void Control::SetTransparent(bool transparent) {
  transparent_ = transparent;
  self_->update();
}

void Control::SetFocusOnClick(bool focusOnClick) {
  // A control set to never take focus stays that way.
  if (self_->focusPolicy() == Qt::NoFocus) {
    return;
  }
  self_->setFocusPolicy(focusOnClick ? Qt::StrongFocus : Qt::TabFocus);
}

void Control::SuppressCanFocus() {
  self_->setFocusPolicy(Qt::NoFocus);
}

void Control::SetOnClick(ClickHandler handler) {
  onClick_ = std::move(handler);
}

void Control::SetAccessibleName(const QString& name) {
  accessibleNameSet_ = true;
  self_->setAccessibleName(name);
}

CRect Control::GetPos() const {
  return CRect::FromQRect(self_->geometry());
}

void Control::SetPos(const CRect& rect) {
  self_->setGeometry(rect.ToQRect());
}

void Control::RunClick() {
  if (onClick_) {
    // The handler may delete the control (a menu closing itself): copy it first.
    ClickHandler handler = onClick_;
    handler(this);
  }
}

bool Control::ClickPress(QMouseEvent* e) {
  // The press is claimed only when there is a handler and the left button was used; pressedInside_
  // remembers it for the release.
  if (!onClick_ || e->button() != Qt::LeftButton) {
    return false;
  }
  pressedInside_ = true;
  return true;
}

bool Control::ClickRelease(QMouseEvent* e) {
  if (!pressedInside_ || e->button() != Qt::LeftButton) {
    return false;
  }
  pressedInside_ = false;
  // A release outside the control still ends the press and uses the event, but runs no click, so
  // dragging off the control cancels it.
  if (self_->rect().contains(e->position().toPoint())) {
    RunClick();
  }
  return true;
}

bool Control::HasImage(const QString& state) const {
  return item_ && item_->images.count(state) != 0;
}

bool Control::DrawImage(QPainter& painter,
                        const QString& state,
                        const QRectF& target,
                        int frame) const {
  SkinManager* skin = GetSkinManager();
  if (!item_ || skin == nullptr || target.isEmpty()) {
    return false;
  }
  QString file;
  // The item's alpha runs from 0 to 255, so 204 gives an opacity of 0.8.
  qreal opacity = item_->alpha / 255.0;
  if (auto it = item_->images.find(state); it != item_->images.end()) {
    file = it->second;
  } else if (auto normal = item_->images.find(QStringLiteral("normal"));
             normal != item_->images.end()) {
    file = normal->second;
    if (!self_->isEnabled()) {
      // A disabled control drawn with its "normal" art is also dimmed by the skin's Alpha: item
      // alpha 255 and skin Alpha 127 give about 0.5.
      opacity *= skin->Alpha() / 255.0;
    }
  } else {
    return false;
  }
  const int frames = item_->frames;
  const qreal dpr = self_->devicePixelRatioF();
  // All frames are rendered as one strip: a 20 by 20 target with 4 frames asks for 80 by 20, and
  // frame 2 then reads from x = 40 with a width of 20. The frame width is taken from the rendered
  // strip, so it follows the device pixel ratio.
  const QSize stripSize(qRound(target.width()) * frames, qRound(target.height()));
  const QPixmap strip = skin->Render(file, stripSize, dpr);
  if (strip.isNull()) {
    return false;
  }
  frame = std::clamp(frame, 0, frames - 1);
  const qreal frameWidth = strip.width() / static_cast<qreal>(frames);
  const QRectF source(frame * frameWidth, 0, frameWidth, strip.height());
  // The painter's opacity is put back so drawing that comes after is not dimmed.
  const qreal oldOpacity = painter.opacity();
  painter.setOpacity(oldOpacity * opacity);
  painter.drawPixmap(target, strip, source);
  painter.setOpacity(oldOpacity);
  return true;
}

QFont Control::SkinFont(int defaultPixelSize) const {
  // The item's font size wins over the caller's default.
  const int size = item_ && item_->fontSize > 0 ? item_->fontSize : defaultPixelSize;
  if (SkinManager* skin = GetSkinManager()) {
    return skin->Font(size);
  }
  // Without a registered skin the font is built from the default families at that pixel size.
  QFont font;
  font.setFamilies(DefaultFontFamilies());
  font.setPixelSize(size);
  return font;
}

QColor Control::SkinColor(const QString& key, const QColor& fallback) const {
  return item_ ? item_->Color(key, fallback) : fallback;
}

QSize Control::SkinSize() const {
  return item_ && item_->rect ? item_->rect->size() : QSize();
}

void Control::DrawFocusFrame(QPainter& painter) const {
  // The frame shows only while the control has focus, can take focus and its window has seen the
  // keyboard move the focus.
  if (!self_->hasFocus() || self_->focusPolicy() == Qt::NoFocus ||
      !self_->window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    return;
  }
  painter.setPen(QPen(SkinColor(QStringLiteral("text"), self_->palette().color(QPalette::Text)), 1,
                      Qt::DotLine));
  painter.setBrush(Qt::NoBrush);
  // Insetting by half a pixel keeps the one-pixel line inside the widget.
  painter.drawRect(QRectF(self_->rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace zemor_ui
