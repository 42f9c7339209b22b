#ifndef UI_TOOLKIT_WINDOW_CONTAINER_H_
#define UI_TOOLKIT_WINDOW_CONTAINER_H_

#include <QIcon>
#include <QPointer>
#include <QString>

#include "ui/toolkit/container.h"

class QEventLoop;

namespace zemor_ui {

class Button;

// What Create() makes the native window with; CreateParams() overrides may change it.
struct WindowParams {
  Qt::WindowFlags flags;
  QString title;
  QIcon icon;
};

// A top-level window holding controls: popups, dialogs and forms. Main thread only.
//
// Modal use: DoModal() shows the window and runs a nested event loop (posted tasks, timers and
// other windows keep running in it) until EndLoopWnd(result) is called; DoModal returns that
// result. Closing the window while it runs acts as its cancel button, or ends it with
// kModalClosed when there is none; a quitting application ends it with kModalClosed too.
class WindowContainer : public Container {
 public:
  static constexpr int kModalClosed = -1;

  WindowContainer();
  ~WindowContainer() override;

  // Makes the native window, hidden, owned by `parent` when given (it then stays above the
  // parent and is destroyed with it). Runs CreateParams() before and OnCreate() after.
  void Create(QWidget* parent = nullptr);
  bool IsCreated() const { return created_; }

  // Layered: a translucent, frameless window that shows only what its controls paint (per-pixel
  // alpha where a compositor runs). Choose before Create().
  void SetLayered(bool layered);
  bool IsLayered() const { return layered_; }
  void SetTopMost(bool topMost);
  // Centres the window on `area` (screen coordinates), else on its parent window, else on the
  // available area of its screen.
  void Centerize(const CRect* area = nullptr);
  // Raises the window and, when shown, gives it the focus; a hidden window stays hidden.
  void BringToFront();

  // Return/Enter click the focused button, else the default button; Escape clicks the cancel
  // button. The buttons are not owned.
  void SetDefaultButton(Button* button);
  void SetCancelButton(Button* button);

  int DoModal(const CRect* rect = nullptr);
  void EndLoopWnd(int result);
  bool IsInModalLoop() const { return modalLoop_ != nullptr; }

 protected:
  virtual void CreateParams(WindowParams& /*params*/) {}
  virtual void OnCreate() {}
  // Paints behind the controls. The default fills the item's back colour (a layered window: at
  // the skin's SkinAlpha; a window without one: the skin's back colour, unless layered) and
  // draws the item's art.
  virtual void DrawBackground(QPainter& painter);

  void SetCaptionShown(bool shown);
  bool IsCaptionShown() const { return captionShown_; }

  bool IsWindowControl() const override { return true; }
  void OnTextChanged() override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  Qt::WindowFlags Flags() const;

  bool created_ = false;
  bool layered_ = false;
  bool topMost_ = false;
  bool captionShown_ = true;
  QPointer<Button> defaultButton_;
  QPointer<Button> cancelButton_;
  QEventLoop* modalLoop_ = nullptr;  // The running DoModal's loop (on its stack), or null.
  int* modalResult_ = nullptr;       // The running DoModal's result (on its stack), or null.
};

}  // namespace zemor_ui

#endif  // UI_TOOLKIT_WINDOW_CONTAINER_H_
