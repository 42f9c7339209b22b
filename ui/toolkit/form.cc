/*
 * Adds to Window the behaviour of a program's top-level form: switching the caption, pinning the
 * size, drawing the skin's background bitmap and dragging the form by its background. Dragging
 * runs press, move, release: a press asks the platform to move the window and, if it cannot,
 * stores the cursor offset that later moves reposition the window by, until the release clears it.
 */
#include "ui/toolkit/form.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace zemor_ui {

Form::Form() = default;

Form::~Form() = default;

void Form::SetShowCaption(bool show) {
  SetCaptionShown(show);
}

void Form::SetCanSize(bool canSize) {
  canSize_ = canSize;
  if (canSize) {
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } else {
    // Pins minimum and maximum to the current size.
    setFixedSize(size());
  }
}

void Form::Close() {
  CloseWithoutAsking();
}

void Form::Restore() {
  if (isMinimized() || isMaximized()) {
    showNormal();
  }
}

void Form::SetPos(const CRect& rect) {
  if (!canSize_) {
    // A fixed form re-pins to the new size first; its fixed minimum and maximum would otherwise
    // hold it at the old size.
    setFixedSize(rect.Width(), rect.Height());
  }
  Window::SetPos(rect);
}

bool Form::ProcessMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return Window::ProcessMessage(message, wParam, lParam);
}

void Form::DrawBackground(QPainter& painter) {
  Window::DrawBackground(painter);
  SkinManager* skin = GetSkinManager();
  const QPixmap back = skin != nullptr ? skin->GetBackBitmap() : QPixmap();
  if (!back.isNull()) {
    painter.drawPixmap(0, 0, back);
  }
}

void Form::mousePressEvent(QMouseEvent* event) {
  // Only left presses on forms without a caption, or on layered ones, drag here; every other press
  // goes to Window.
  if (event->button() != Qt::LeftButton || (IsCaptionShown() && !IsLayered())) {
    Window::mousePressEvent(event);
    return;
  }
  // The window manager moves the window where it can; otherwise it follows the cursor.
  if (windowHandle() == nullptr || !windowHandle()->startSystemMove()) {
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
  }
  event->accept();
}

void Form::mouseMoveEvent(QMouseEvent* event) {
  if (dragOffset_ && (event->buttons() & Qt::LeftButton)) {
    // Keeps the grabbed point under the cursor: new top-left = cursor position - stored offset.
    move(event->globalPosition().toPoint() - *dragOffset_);
    event->accept();
    return;
  }
  Window::mouseMoveEvent(event);
}

void Form::mouseReleaseEvent(QMouseEvent* event) {
  dragOffset_.reset();
  Window::mouseReleaseEvent(event);
}

}  // namespace zemor_ui
