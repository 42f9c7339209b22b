#ifndef UI_TOOLKIT_BUTTON_H_
#define UI_TOOLKIT_BUTTON_H_

#include <cstdint>
#include <optional>

#include <QAbstractButton>
#include <QColor>

#include "ui/toolkit/control.h"

namespace zemor_ui {

// A push button drawn from its skin item's art for the current state ("normal", "hover",
// "pressed", "disabled", and for a checked button "checked", "checkedHover", "checkedPressed",
// "checkedDisabled") with its text on top (or, when the item gives an imageSize, to the right of
// the art). Without art it is a plain Qt push button. SetOnClick's handler runs on a mouse click,
// on Return when the button is focused or the window's default, and on Escape for the window's
// cancel button. Main thread only.
class Button : public QAbstractButton, public Control {
 public:
  explicit Button(QWidget* parent = nullptr);
  ~Button() override;

  void SetTextColor(uint32_t argb);
  void SetTextSize(int pixelSize);

  QSize sizeHint() const override;

 protected:
  // Paints the button. Overrides draw their own look; CurrentState() and DrawImage() give them
  // the art of the state to draw.
  virtual void DoPaint(QPainter& painter);
  // The name of the first state, in the order of preference for the button's condition, that
  // has art; "normal" when none has.
  QString CurrentState() const;
  bool HasArt() const;
  // Draws the plain Qt look; CheckBox draws a check box.
  virtual void DrawPlain();

  void OnTextChanged() override;
  void OnSkinBound() override;
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QFont TextFont() const;

  std::optional<QColor> textColor_;
  int textSize_ = 0;
};

}  // namespace zemor_ui

#endif  // UI_TOOLKIT_BUTTON_H_
