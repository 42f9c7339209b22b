/*
 * Delivers numbered messages to a window on the main thread. PostMessage wraps them in a custom Qt
 * event queued to the window, event() unwraps it into SendMessage, and SendMessage hands it to the
 * overridable ProcessMessage. A close message instead goes through Qt's close(), so closeEvent
 * asks ProcessMessage whether to keep the window open and records the answer in closeHandled_.
 * forceClose_ makes closeEvent skip that question.
 */
#include "ui/toolkit/window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>

#include "base/check.h"
#include "ui/toolkit/main_thread.h"

namespace zemor_ui {
namespace {

class MessageEvent : public QEvent {
 public:
  MessageEvent(uint32_t message, uintptr_t wParam, intptr_t lParam)
      : QEvent(Type()), message_(message), wParam_(wParam), lParam_(lParam) {}

  static QEvent::Type Type() {
    // The function-local static registers the event type once, on first use, so every MessageEvent
    // carries the same type number.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }

  uint32_t message_;
  uintptr_t wParam_;
  intptr_t lParam_;
};

}  // namespace

Window::Window() {
  MessageEvent::Type();  // Registers the type on the main thread, before any post.
}

Window::~Window() = default;

void Window::PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  QCoreApplication::postEvent(this, new MessageEvent(message, wParam, lParam));
}

bool Window::SendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  ZM_DCHECK(OnMainThread());
  if (message == kMessageClose) {
    // Reset before close() so that a close not taken by ProcessMessage answers false; closeEvent
    // sets it only when it ignores the close.
    closeHandled_ = false;
    close();
    return closeHandled_;
  }
  return ProcessMessage(message, wParam, lParam);
}

bool Window::ProcessMessage(uint32_t /*message*/, uintptr_t /*wParam*/, intptr_t /*lParam*/) {
  return false;
}

void Window::CloseWithoutAsking() {
  forceClose_ = true;
  close();
  forceClose_ = false;
}

bool Window::event(QEvent* event) {
  if (event->type() == MessageEvent::Type()) {
    const auto* m = static_cast<MessageEvent*>(event);
    SendMessage(m->message_, m->wParam_, m->lParam_);
    return true;
  }
  return WindowContainer::event(event);
}

void Window::closeEvent(QCloseEvent* event) {
  if (!forceClose_ && ProcessMessage(kMessageClose, 0, 0)) {
    closeHandled_ = true;
    event->ignore();
    return;
  }
  WindowContainer::closeEvent(event);
}

}  // namespace zemor_ui
