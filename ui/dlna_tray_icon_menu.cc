#include "ui/dlna_tray_icon_menu.h"

#include <utility>

#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>

#include "base/check.h"
#include "ui/toolkit/button.h"
#include "ui/toolkit/image.h"
#include "ui/toolkit/main_thread.h"

namespace ui {

using zemor_ui::CPoint;
using zemor_ui::CRect;

CRect PlaceTrayIconMenu(const CPoint& cursor,
                        int width,
                        int height,
                        const std::optional<CRect>& workArea) {
  if (!workArea) {
    return {cursor.x, cursor.y - height, cursor.x + width, cursor.y};
  }
  CRect rect;
  if (cursor.x + width > workArea->right) {
    rect.left = cursor.x - width;
    rect.right = cursor.x;
  } else {
    rect.left = cursor.x;
    rect.right = cursor.x + width;
  }
  if (cursor.y + height < workArea->bottom) {
    rect.top = cursor.y;
    rect.bottom = cursor.y + height;
  } else {
    rect.top = cursor.y - height;
    rect.bottom = cursor.y;
  }
  return rect;
}

DLNATrayIconMenu::DLNATrayIconMenu(std::function<void(int)> onResult)
    : onResult_(std::move(onResult)),
      background_(new zemor_ui::Image),
      quit_(new zemor_ui::Button) {
  SetName(QStringLiteral("DLNATrayIconMenu"));
  SetLayered(true);
  background_->SetName(QStringLiteral("DLNATrayIconMenuBackground"));
  background_->SetTransparent(true);
  background_->SetType(zemor_ui::Image::kKeepAspect);
  quit_->SetName(QStringLiteral("DLNATrayIconMenuQuit"));
  quit_->SetText(QStringLiteral("退出"));
  quit_->SetOnClick([this](zemor_ui::Control*) { OnQuitClicked(); });
  SetTopMost(true);
  AddControl(background_);
  AddControl(quit_);
}

DLNATrayIconMenu::~DLNATrayIconMenu() {
  // Destroyed inside its own loop: let Popup return.
  if (loop_ != nullptr) {
    loop_->exit(0);
  }
}

void DLNATrayIconMenu::CreateParams(zemor_ui::WindowParams& params) {
  // A tool window: no task-bar entry, no frame, and unlike Qt::Popup it is told when it gains
  // and loses activation.
  params.flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
}

void DLNATrayIconMenu::PopupAtCursor() {
  const QPoint cursor = QCursor::pos();
  std::optional<CRect> workArea;
  if (QScreen* screen = QGuiApplication::screenAt(cursor)) {
    workArea = CRect::FromQRect(screen->availableGeometry());
  }
  const QSize size = this->size();
  Popup(PlaceTrayIconMenu(CPoint::FromQPoint(cursor), size.width(), size.height(), workArea));
}

void DLNATrayIconMenu::Popup(const CRect& rect) {
  ZM_DCHECK(zemor_ui::OnMainThread());
  if (loop_ != nullptr) {
    return;
  }
  if (!IsCreated()) {
    Create(nullptr);
  }
  SetPos(rect);

  QEventLoop loop;
  loop_ = &loop;
  activated_ = false;
  QPointer<DLNATrayIconMenu> self(this);
  qApp->installEventFilter(this);
  // Switching to another program deactivates the menu; some platforms only say so for the
  // application as a whole.
  const QMetaObject::Connection stateConnection = connect(
      qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (activated_ && state != Qt::ApplicationActive) {
          EndLoop();
        }
      });
  show();
  raise();
  activateWindow();
  // A quitting application (QCoreApplication::quit) ends this loop as well as the main one.
  loop.exec();
  if (!self) {
    return;
  }
  disconnect(stateConnection);
  qApp->removeEventFilter(this);
  ReleaseGrabs();
  loop_ = nullptr;
  hide();
}

void DLNATrayIconMenu::ReleaseGrabs() {
  if (QWidget::mouseGrabber() == quit_) {
    quit_->releaseMouse();
  }
  if (QWidget::keyboardGrabber() == this) {
    releaseKeyboard();
  }
}

void DLNATrayIconMenu::EndLoop() {
  if (loop_ == nullptr) {
    return;
  }
  loop_->exit(0);
  // The pointer is free again before the menu disappears: a click right after it closed
  // reaches what is under the pointer.
  ReleaseGrabs();
  hide();
}

bool DLNATrayIconMenu::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::WindowActivate:
      if (loop_ != nullptr && !activated_) {
        activated_ = true;
        // Grabbing before the window manager has mapped the window fails silently, so the grab
        // waits for the activation. The quit entry holds the mouse grab so that it still sees
        // its own clicks; presses anywhere else reach it too, and eventFilter closes the menu.
        quit_->grabMouse();
        grabKeyboard();
      }
      break;
    case QEvent::WindowDeactivate:
      if (activated_) {
        EndLoop();
      }
      break;
    case QEvent::Close:
      EndLoop();
      break;
    default:
      break;
  }
  return zemor_ui::WindowContainer::event(event);
}

bool DLNATrayIconMenu::eventFilter(QObject* watched, QEvent* event) {
  if (loop_ == nullptr || !watched->isWidgetType()) {
    return false;
  }
  switch (event->type()) {
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter ||
          key == Qt::Key_Alt) {
        EndLoop();
        return true;
      }
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
      if (!geometry().contains(global)) {
        EndLoop();
      }
      break;
    }
    default:
      break;
  }
  return false;
}

void DLNATrayIconMenu::OnQuitClicked() {
  EndLoop();
  if (onResult_) {
    onResult_(kResultQuit);
  }
}

}  // namespace ui
