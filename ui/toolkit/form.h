#ifndef UI_TOOLKIT_FORM_H_
#define UI_TOOLKIT_FORM_H_

#include <optional>

#include <QPoint>

#include "ui/toolkit/window.h"

namespace zemor_ui {

// A program's window: caption or none, resizable or fixed, dragged by its background when it
// has no caption. Subclasses override ProcessMessage, CreateParams, DrawBackground and OnCreate.
// Main thread only.
class Form : public Window {
 public:
  Form();
  ~Form() override;

  void SetShowCaption(bool show);
  // A fixed-size form keeps the size SetPos (or its skin item) gives it.
  void SetCanSize(bool canSize);
  // Closes for good (hides) without asking ProcessMessage.
  void Close();
  // Back from minimised or maximised to the normal state.
  void Restore();

  void SetPos(const CRect& rect) override;

 protected:
  bool ProcessMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  // The default draws what a WindowContainer draws, then the skin's background art at (0, 0).
  void DrawBackground(QPainter& painter) override;

  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool canSize_ = true;
  std::optional<QPoint> dragOffset_;  // Cursor position within the window while dragging.
};

}  // namespace zemor_ui

#endif  // UI_TOOLKIT_FORM_H_
