/*
 * A skinned modal message box with up to three buttons and an optional check box. The constructor
 * creates every control once, all hidden except the first button. DoModal() fills in the texts,
 * picks the default button, grows the box to fit the text and check box, and runs a modal loop. A
 * button or the close button ends that loop after recording result_. The returned value is the
 * button's result, plus kChecked if the box was ticked.
 */
#include "ui/simple_message_box.h"

#include <algorithm>

#include "ui/toolkit/button.h"
#include "ui/toolkit/check_box.h"
#include "ui/toolkit/image.h"
#include "ui/toolkit/label.h"

namespace ui {
namespace {

// The width a check-box text is given per character.
constexpr int kCheckCharWidth = 12;
// Extra width given beyond the per-character estimate when the check box is widened.
constexpr int kCheckGap = 20;

// Creates a control with its name set; the name is how it is found later, for example by findChild
// in the tests.
template <class T>
T* Make(const char* name) {
  T* control = new T();
  control->SetName(QString::fromLatin1(name));
  return control;
}

// Shifts all four edges by the same amount, so the size stays the same.
void Move(zemor_ui::Control* control, int dx, int dy) {
  zemor_ui::CRect r = control->GetPos();
  control->SetPos({r.left + dx, r.top + dy, r.right + dx, r.bottom + dy});
}

}  // namespace

SimpleMessageBox::SimpleMessageBox() {
  SetName(QStringLiteral("MessageBox"));
  SetShowCaption(false);
  SetCanSize(false);

  // Builds a button that reports `result` through OnButton and takes no focus on a mouse click.
  auto button = [this](const char* name, int result, bool visible) {
    auto* b = Make<zemor_ui::Button>(name);
    b->SetFocusOnClick(false);
    b->SetVisible(visible);
    b->SetOnClick([this, result](zemor_ui::Control*) { OnButton(result); });
    return b;
  };

  close_ = Make<zemor_ui::Button>("MessageBoxClose");
  close_->SetFocusOnClick(false);
  close_->SetOnClick([this](zemor_ui::Control*) {
    // Close skips OnButton, so the check box state is never added to kClosed.
    result_ = kClosed;
    EndLoopWnd(8);
  });
  AddControl(close_);

  background_ = Make<zemor_ui::Image>("MessageBoxBackground");
  background_->SetTransparent(true);
  AddControl(background_);
  background_->lower();  // Behind everything, although the close button came first.

  // The title, on the background's header (the box has no window-manager caption).
  title_ = Make<zemor_ui::Label>("MessageBoxTitle");
  title_->SetTransparent(true);
  AddControl(title_);

  icon_ = Make<zemor_ui::Image>("MessageBoxIcon");
  icon_->SetTransparent(true);
  AddControl(icon_);

  text_ = Make<zemor_ui::Label>("MessageBoxText");
  text_->SetTransparent(true);
  text_->SetLineSpacing(2);
  AddControl(text_);

  // Both second-button controls report kSecondButton; DoModal only ever shows secondNormal_, and
  // second_ stays hidden.
  third_ = button("MessageBoxThirdButton", kThirdButton, false);
  AddControl(third_);
  second_ = button("MessageBoxSecondButton", kSecondButton, false);
  AddControl(second_);
  secondNormal_ = button("MessageBoxSecondButtonNormal", kSecondButton, false);
  AddControl(secondNormal_);
  first_ = button("MessageBoxFirstButton", kFirstButton, true);
  AddControl(first_);

  check_ = Make<zemor_ui::CheckBox>("MessageBoxCheckBox");
  check_->SetTextSize(12);
  check_->SetFocusOnClick(false);
  check_->SetVisible(false);
  check_->SetState(zemor_ui::CheckBox::kUnchecked);
  AddControl(check_);
}

SimpleMessageBox::~SimpleMessageBox() = default;

// Blocks until a button or the close button ends the box's loop, then returns the recorded result.
int SimpleMessageBox::DoModal(QWidget* parent,
                              const QString& text,
                              const QString& title,
                              const QString& first,
                              const QString& second,
                              const QString& third,
                              const QString& checkText) {
  Create(parent);
  // The box itself takes the focus first: Return and Escape reach the default and cancel
  // buttons, and no button shows a focus frame before Tab moves to it.
  setFocusPolicy(Qt::StrongFocus);
  setFocus(Qt::OtherFocusReason);
  SetText(title);
  title_->SetText(title);
  setAccessibleName(title);

  first_->SetText(first);
  // The first button is both the cancel and the default button; a later SetDefaultButton overrides
  // the default, so with three buttons the third one wins.
  SetCancelButton(first_);
  SetDefaultButton(first_);
  if (!second.isEmpty()) {
    secondNormal_->SetText(second);
    secondNormal_->SetVisible(true);
    SetDefaultButton(secondNormal_);
  }
  int dx = 0;
  if (!third.isEmpty()) {
    third_->SetText(third);
    third_->SetVisible(true);
    secondNormal_->SetText(second);
    secondNormal_->SetVisible(!second.isEmpty());
    second_->SetVisible(false);
    // A third button widens the box by one button width before the text growth is added.
    dx += kThirdButtonWidth;
    SetDefaultButton(third_);
  }

  // FitText also resizes the text label and sets its text; only the growth beyond the skin area
  // comes back.
  const QSize textGrowth = FitText(text);
  int dy = textGrowth.height();
  dx += textGrowth.width();

  if (!checkText.isEmpty()) {
    check_->SetText(checkText);
    check_->SetVisible(true);
    check_->SetState(zemor_ui::CheckBox::kUnchecked);
    // Example: text growth 30 and a 10-character check text give w = 120, so dx grows by 120 + 20
    // - 30 = 110.
    const int w = kCheckCharWidth * static_cast<int>(checkText.size());
    if (w > textGrowth.width()) {
      dx += w + kCheckGap - textGrowth.width();
    }
    zemor_ui::CRect r = check_->GetPos();
    r.right += w + kCheckGap;
    check_->SetPos(r);
  }
  // All growth is applied in one call, so each control is shifted only once.
  Grow(dx, dy);

  Centerize();
  // result_ is set by the button handlers just before EndLoopWnd ends this loop.
  zemor_ui::WindowContainer::DoModal(nullptr);
  return result_;
}

// Example: a skin area of 200x40 and a text needing 260x20 give a 260x40 label, and the function
// returns a growth of {60, 0}.
QSize SimpleMessageBox::FitText(const QString& text) {
  const zemor_ui::CRect r0 = text_->GetPos();
  int lines = 0;
  const QSize need = text_->GetMultiLineTextSize(text, -1, &lines);
  text_->SetMultiLine(lines > 1);
  // The label keeps at least its skin area: a short text leaves the box as drawn.
  const zemor_ui::CRect r{r0.left, r0.top, r0.left + std::max(need.width(), r0.Width()),
                          r0.top + std::max(need.height(), r0.Height())};
  text_->SetPos(r);
  text_->SetText(text);
  // The growth is never negative, because the label is never made smaller than its skin area.
  return {std::max(0, r.right - r0.right), std::max(0, r.bottom - r0.bottom)};
}

// The box and background grow to the right and down; the close button moves right only, the
// buttons move both ways, and the check box moves down only.
void SimpleMessageBox::Grow(int dx, int dy) {
  if (dx == 0 && dy == 0) {
    return;
  }
  const zemor_ui::CRect box = GetPos();
  SetPos({box.left, box.top, box.right + dx, box.bottom + dy});
  const zemor_ui::CRect back = background_->GetPos();
  background_->SetPos({back.left, back.top, back.right + dx, back.bottom + dy});
  Move(close_, dx, 0);
  for (zemor_ui::Button* b : {first_, second_, secondNormal_, third_}) {
    Move(b, dx, dy);
  }
  Move(check_, 0, dy);
}

void SimpleMessageBox::OnButton(int result) {
  // Example: the second button with the box ticked gives kSecondButton + kChecked.
  result_ = result + (check_->GetState() == zemor_ui::CheckBox::kChecked ? kChecked : 0);
  EndLoopWnd(8);
}

}  // namespace ui
