#ifndef UI_TOOLKIT_WINDOW_H_
#define UI_TOOLKIT_WINDOW_H_

#include <cstdint>

#include "ui/toolkit/window_container.h"

namespace zemor_ui {

// Message numbers with a meaning of their own to every window.
inline constexpr uint32_t kMessageClose = 0x0010;  // Close as the user would.
inline constexpr uint32_t kMessageApp = 0x8000;    // First number free for programs.

// A window that receives numbered messages, posted from any thread, on the main thread.
//
// Every message goes to ProcessMessage(), which subclasses override: return true when the
// message was handled, otherwise return the base class's answer. The user closing the window
// (title bar, Alt+F4, the desktop's close request) and a posted or sent kMessageClose arrive
// as ProcessMessage(kMessageClose, 0, 0); when nothing handles it the window closes (hides).
class Window : public WindowContainer {
 public:
  Window();
  ~Window() override;

  // Any thread. Queues the message for ProcessMessage on the main thread; the caller guarantees
  // that the window still exists while it posts (messages still queued when it is destroyed are
  // dropped).
  void PostMessage(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);
  // Main thread. Handles the message now and returns whether it was handled.
  bool SendMessage(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);

 protected:
  virtual bool ProcessMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

  // Closes without asking ProcessMessage.
  void CloseWithoutAsking();

  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool forceClose_ = false;
  bool closeHandled_ = false;  // Set by the close event for SendMessage's answer.
};

}  // namespace zemor_ui

#endif  // UI_TOOLKIT_WINDOW_H_
