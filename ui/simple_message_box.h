#ifndef UI_SIMPLE_MESSAGE_BOX_H_
#define UI_SIMPLE_MESSAGE_BOX_H_

#include <QString>

#include "ui/toolkit/form.h"

namespace zemor_ui {
class Button;
class CheckBox;
class Image;
class Label;
}  // namespace zemor_ui

namespace ui {

// The skinned modal message box (skin item "MessageBox"): a title (drawn in the box, which has no
// window-manager caption), a text that sizes the box, one to three buttons and an optional check
// box. DoModal returns which control closed it:
//   0 the close button (whatever the check box says); 3, 2, 1 the first, second and third button,
//   plus 3 when the check box is checked (6, 5, 4).
// The first button is the cancel button (Escape, the window manager's close); the default button
// (Return) is the last one shown of first, second, third. Main thread.
class SimpleMessageBox : public zemor_ui::Form {
 public:
  static constexpr int kClosed = 0;
  static constexpr int kThirdButton = 1;
  static constexpr int kSecondButton = 2;
  static constexpr int kFirstButton = 3;
  static constexpr int kChecked = 3;  // Added to a button's result when the box is checked.
  // The extra width a third button takes.
  static constexpr int kThirdButtonWidth = 30;

  SimpleMessageBox();
  ~SimpleMessageBox() override;

  // Shows the box above `parent` (may be null) and waits for the user. An empty second or third
  // button text leaves that button out; an empty `checkText` leaves the check box out.
  int DoModal(QWidget* parent,
              const QString& text,
              const QString& title,
              const QString& first,
              const QString& second = {},
              const QString& third = {},
              const QString& checkText = {});

 private:
  // Sizes the text label and returns how far the box grows to the right and downward.
  QSize FitText(const QString& text);
  // Grows the box; the controls at the right and the bottom edges keep their margins.
  void Grow(int dx, int dy);
  void OnButton(int result);

  zemor_ui::Button* close_;
  zemor_ui::Image* background_;
  zemor_ui::Label* title_;
  zemor_ui::Image* icon_;
  zemor_ui::Label* text_;
  zemor_ui::Button* third_;
  zemor_ui::Button* second_;
  zemor_ui::Button* secondNormal_;
  zemor_ui::Button* first_;
  zemor_ui::CheckBox* check_;
  int result_ = 0;
};

}  // namespace ui

#endif  // UI_SIMPLE_MESSAGE_BOX_H_
