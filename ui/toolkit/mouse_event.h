#ifndef UI_TOOLKIT_MOUSE_EVENT_H_
#define UI_TOOLKIT_MOUSE_EVENT_H_

#include <QMouseEvent>
#include <QWheelEvent>

#include "ui/toolkit/geometry.h"

namespace zemor_ui {

// A mouse press, release, move or wheel turn as the controls hand it to their overrides.
struct MouseEvent {
  enum Button { kLeftButton = 1, kRightButton = 2, kMiddleButton = 4 };

  CPoint point;        // In the receiving control's coordinates.
  int buttons = 0;     // kLeftButton | kRightButton | kMiddleButton: the button that changed,
                       // or for moves and wheel turns the buttons held.
  int wheelDelta = 0;  // Signed; 120 per notch away from the user.

  bool IsLeftButton() const { return (buttons & kLeftButton) != 0; }
  bool HasButton() const { return (buttons & (kLeftButton | kRightButton | kMiddleButton)) != 0; }

  static MouseEvent From(const QMouseEvent& e) {
    const Qt::MouseButtons b =
        e.type() == QEvent::MouseMove ? e.buttons() : Qt::MouseButtons(e.button());
    return {CPoint::FromQPoint(e.position().toPoint()), Flags(b), 0};
  }
  static MouseEvent From(const QWheelEvent& e) {
    return {CPoint::FromQPoint(e.position().toPoint()), Flags(e.buttons()), e.angleDelta().y()};
  }

 private:
  static int Flags(Qt::MouseButtons b) {
    return (b & Qt::LeftButton ? kLeftButton : 0) | (b & Qt::RightButton ? kRightButton : 0) |
           (b & Qt::MiddleButton ? kMiddleButton : 0);
  }
};

}  // namespace zemor_ui

#endif  // UI_TOOLKIT_MOUSE_EVENT_H_
