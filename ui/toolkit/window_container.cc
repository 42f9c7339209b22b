/*
 * Manages a top-level Qt window that holds controls. It builds the window flags from the layered,
 * top-most and caption settings, creates the native window, places and paints it, maps Return,
 * Enter and Escape to its buttons, and runs it modally. DoModal keeps its nested loop and its
 * result on its own stack and publishes them through modalLoop_ and modalResult_. EndLoopWnd,
 * closeEvent and the destructor end that loop through those pointers. After the loop, DoModal
 * touches members only if a QPointer shows the window still exists.
 */
#include "ui/toolkit/window_container.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include "base/check.h"
#include "ui/toolkit/button.h"
#include "ui/toolkit/main_thread.h"

namespace zemor_ui {

WindowContainer::WindowContainer() {
  // A registered skin's Layered() gives the starting value; SetLayered may change it before
  // Create.
  if (SkinManager* skin = GetSkinManager()) {
    layered_ = skin->Layered();
  }
}

WindowContainer::~WindowContainer() {
  // A window destroyed inside its own DoModal lets that DoModal return.
  if (modalLoop_ != nullptr) {
    modalLoop_->exit(0);
  }
}

Qt::WindowFlags WindowContainer::Flags() const {
  Qt::WindowFlags flags = Qt::Window;
  // A layered window is frameless even when its caption is meant to be shown.
  if (!captionShown_ || layered_) {
    flags |= Qt::FramelessWindowHint;
  }
  if (topMost_) {
    flags |= Qt::WindowStaysOnTopHint;
  }
  return flags;
}

void WindowContainer::Create(QWidget* parent) {
  ZM_DCHECK(OnMainThread());
  WindowParams params{Flags(), GetText(), QIcon()};
  CreateParams(params);
  setParent(parent, params.flags);
  setAttribute(Qt::WA_TranslucentBackground, layered_);
  setWindowTitle(params.title);
  if (!params.icon.isNull()) {
    setWindowIcon(params.icon);
  }
  // OnCreate runs after this, so it always sees a native window that exists but is still hidden.
  winId();  // Makes the native window now, still hidden.
  created_ = true;
  OnCreate();
}

void WindowContainer::SetLayered(bool layered) {
  layered_ = layered;
  setAttribute(Qt::WA_TranslucentBackground, layered);
  if (created_) {
    setWindowFlags(Flags());
  }
}

void WindowContainer::SetTopMost(bool topMost) {
  topMost_ = topMost;
  if (created_) {
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, topMost);  // Hides the window.
    if (shown) {
      show();
    }
  }
}

void WindowContainer::SetCaptionShown(bool shown) {
  captionShown_ = shown;
  if (created_) {
    const bool visible = isVisible();
    setWindowFlag(Qt::FramelessWindowHint, !shown || layered_);
    if (visible) {
      show();
    }
  }
}

void WindowContainer::Centerize(const CRect* area) {
  QRect target;
  if (area != nullptr) {
    target = area->ToQRect();
  } else if (QWidget* owner = parentWidget(); owner != nullptr && owner->isVisible()) {
    target = owner->window()->geometry();
  } else if (QScreen* screen =
                 this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen()) {
    target = screen->availableGeometry();
  }
  // An empty target leaves the position unchanged: a given rect that is empty, or no visible
  // parent and no screen.
  if (target.isEmpty()) {
    return;
  }
  QRect frame(QPoint(), size());
  frame.moveCenter(target.center());
  move(frame.topLeft());
}

void WindowContainer::BringToFront() {
  raise();
  if (isVisible()) {
    activateWindow();
  }
}

void WindowContainer::SetDefaultButton(Button* button) {
  defaultButton_ = button;
}

void WindowContainer::SetCancelButton(Button* button) {
  cancelButton_ = button;
}

int WindowContainer::DoModal(const CRect* rect) {
  ZM_DCHECK(OnMainThread());
  // A second DoModal while one runs returns kModalClosed at once and leaves the running loop
  // alone.
  if (modalLoop_ != nullptr) {
    return kModalClosed;
  }
  if (!created_) {
    Create(nullptr);
  }
  if (rect != nullptr) {
    SetPos(*rect);
  }
  int result = kModalClosed;
  QEventLoop loop;
  modalLoop_ = &loop;
  modalResult_ = &result;
  // Something inside the loop may destroy this window; self then reads null, no member is touched,
  // and DoModal returns kModalClosed unless EndLoopWnd wrote a result first.
  QPointer<WindowContainer> self(this);
  // With a parent, only the parent's window hierarchy is blocked; without one, every window of the
  // application is.
  setWindowModality(parentWidget() != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  show();
  raise();
  activateWindow();
  loop.exec(QEventLoop::DialogExec);
  if (self) {
    modalLoop_ = nullptr;
    modalResult_ = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
  }
  return result;
}

void WindowContainer::EndLoopWnd(int result) {
  // The first call decides; the loop is no longer this window's once it was told to end.
  if (modalLoop_ != nullptr) {
    *modalResult_ = result;
    modalLoop_->exit(0);
    // Clearing here means closeEvent, the destructor and DoModal's own cleanup no longer reach a
    // loop that has been told to end.
    modalLoop_ = nullptr;
    modalResult_ = nullptr;
  }
  hide();
}

void WindowContainer::OnTextChanged() {
  setWindowTitle(GetText());
}

void WindowContainer::DrawBackground(QPainter& painter) {
  QColor back = SkinColor(QStringLiteral("back"), QColor());
  SkinManager* skin = GetSkinManager();
  if (skin != nullptr && skin->IsLoaded()) {
    if (layered_) {
      // A layered window shows only its own art, over the item's back colour if it has one.
      if (back.isValid()) {
        // For example, a back alpha of 200 with SkinAlpha 128 gives 200 * 128 / 255 = 100 in
        // integer arithmetic.
        back.setAlpha(back.alpha() * skin->SkinAlpha() / 255);
      }
    } else if (!back.isValid()) {
      back = skin->BackColor();
    }
  }
  if (back.isValid() && !IsTransparent()) {
    painter.fillRect(rect(), back);
  }
  DrawImage(painter, QStringLiteral("normal"), rect());
}

void WindowContainer::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  DrawBackground(painter);
}

void WindowContainer::keyPressEvent(QKeyEvent* event) {
  // Hidden or disabled buttons are passed over, so the key falls through to the container's
  // handling.
  auto usable = [](Button* b) { return b != nullptr && b->isVisible() && b->isEnabled(); };
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A focused button comes before the default button, so Return on a focused Cancel cancels.
      if (auto* focused = dynamic_cast<Button*>(focusWidget()); usable(focused)) {
        focused->click();
        return;
      }
      if (usable(defaultButton_)) {
        defaultButton_->click();
        return;
      }
      break;
    case Qt::Key_Escape:
      if (usable(cancelButton_)) {
        cancelButton_->click();
        return;
      }
      break;
    default:
      break;
  }
  Container::keyPressEvent(event);
}

void WindowContainer::closeEvent(QCloseEvent* event) {
  event->accept();
  // Outside a modal loop the close is simply accepted and hides the window.
  if (modalLoop_ == nullptr) {
    return;
  }
  QPointer<WindowContainer> self(this);
  if (cancelButton_ && cancelButton_->isEnabled()) {
    cancelButton_->click();  // May end the loop, or even destroy this window.
  }
  // If the click did not end the loop, or there was no usable cancel button, the close still ends
  // it with kModalClosed; self guards against the click having destroyed the window.
  if (self && modalLoop_ != nullptr) {
    EndLoopWnd(kModalClosed);
  }
}

}  // namespace zemor_ui
