#ifndef UI_TOOLKIT_CONTROL_H_
#define UI_TOOLKIT_CONTROL_H_

#include <functional>
#include <optional>

#include <QColor>
#include <QFont>
#include <QString>

#include "ui/toolkit/geometry.h"
#include "ui/toolkit/skin_manager.h"

class QMouseEvent;
class QPainter;
class QWidget;

namespace zemor_ui {

// The part every control shares, mixed into a Qt widget class (Button is a QAbstractButton and a
// Control, TrackBar a QSlider and a Control, ...). Main thread only; callbacks run on it.
//
// Binding: SetName(name) looks up the registered skin's item of that name and takes its place,
// size, art, colours and font size from it. Without a skin (or without that item) the control
// keeps Qt's default look and a size of its own, and a Container lays such controls out itself.
class Control {
 public:
  using ClickHandler = std::function<void(Control* sender)>;

  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  QWidget* Widget() const { return self_; }

  void SetName(const QString& name);
  const QString& GetName() const { return name_; }
  // The skin item this control is bound to, or null.
  const SkinItem* Item() const { return item_ ? &*item_ : nullptr; }

  void SetText(const QString& text);
  const QString& GetText() const { return text_; }

  // Visibility a control asks for; a control not yet added to a container is shown when added.
  void SetVisible(bool visible);
  bool IsVisible() const;
  void SetEnabled(bool enabled);
  bool IsEnabled() const;
  // A transparent control paints no back colour of its own.
  void SetTransparent(bool transparent);
  bool IsTransparent() const { return transparent_; }
  // Whether a click gives the control keyboard focus (Tab reaches it either way).
  void SetFocusOnClick(bool focusOnClick);
  // The control never takes keyboard focus.
  void SuppressCanFocus();

  // Runs `handler` on the main thread when the control is clicked (pressed and released inside
  // with the left button, or activated from the keyboard where the control supports that).
  void SetOnClick(ClickHandler handler);

  // The name assistive technologies announce; by default the text, or the skin's name for it.
  void SetAccessibleName(const QString& name);

  // Place and size in the parent's coordinates (a window: on the screen), device-independent.
  CRect GetPos() const;
  virtual void SetPos(const CRect& rect);

 protected:
  explicit Control(QWidget* self);

  // Called after SetName found the control's skin item.
  virtual void OnSkinBound() {}
  virtual void OnTextChanged();
  // True for windows, which show themselves; other controls wait for their container.
  virtual bool IsWindowControl() const { return false; }

  void RunClick();
  bool HasClickHandler() const { return static_cast<bool>(onClick_); }
  // Mouse helpers for controls that are not buttons: true when the event was used.
  bool ClickPress(QMouseEvent* e);
  bool ClickRelease(QMouseEvent* e);

  // Draws the item's art for `state` (falling back to "normal"; a disabled control without
  // "disabled" art draws its normal art at the skin's Alpha) into `target`; `frame` selects one
  // frame of a strip. False when there is no art to draw.
  bool DrawImage(QPainter& painter,
                 const QString& state,
                 const QRectF& target,
                 int frame = 0) const;
  bool HasImage(const QString& state) const;
  // The skin font at the item's size (or `defaultPixelSize`) and the item's colour for `key`.
  QFont SkinFont(int defaultPixelSize) const;
  QColor SkinColor(const QString& key, const QColor& fallback) const;
  // The skin item's size, for sizeHint(); empty when the item gives none.
  QSize SkinSize() const;
  // A dotted frame in the item's text colour, shown while the control has keyboard focus and its
  // window shows keyboard cues: as desktop users expect, focus frames appear once the keyboard
  // has moved the focus in the window (Qt's WA_KeyboardFocusChange), not after a click or when
  // the window was activated.
  void DrawFocusFrame(QPainter& painter) const;

 private:
  friend class Container;

  QWidget* const self_;  // The widget this control is; it owns the Control part.
  QString name_;
  QString text_;
  std::optional<SkinItem> item_;
  bool visible_ = true;
  bool transparent_ = false;
  bool accessibleNameSet_ = false;
  bool pressedInside_ = false;
  ClickHandler onClick_;
};

}  // namespace zemor_ui

#endif  // UI_TOOLKIT_CONTROL_H_
