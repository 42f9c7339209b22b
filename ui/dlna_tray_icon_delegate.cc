#include "ui/dlna_tray_icon_delegate.h"

#include <utility>

#include <QSystemTrayIcon>
#include <QTimer>

#include "base/trace.h"
#include "ui/dlna_tray_icon_menu.h"
#include "ui/program_icon.h"

namespace ui {

DLNATrayIconDelegate::DLNATrayIconDelegate(const QString& tip, Callbacks callbacks)
    : callbacks_(std::move(callbacks)), icon_(std::make_unique<QSystemTrayIcon>()) {
  const QIcon art = ProgramIcon(kTrayIconId);
  if (art.isNull()) {
    base::Trace("DLNATrayIconDelegate::DLNATrayIconDelegate(){ no tray icon art }");
    return;
  }
  icon_->setIcon(art);
  icon_->setToolTip(tip);
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     switch (reason) {
                       case QSystemTrayIcon::Trigger:
                         if (callbacks_.showWindow) {
                           callbacks_.showWindow();
                         }
                         break;
                       case QSystemTrayIcon::Context:
                         // The menu's loop runs from the main loop, not inside the tray's mouse
                         // handler or the D-Bus call (whose caller waits for the answer).
                         QTimer::singleShot(0, icon_.get(), [this] { OpenMenu(); });
                         break;
                       default:
                         break;
                     }
                   });
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    static bool said = false;
    if (!said) {
      said = true;
      base::Trace(
          "DLNATrayIconDelegate::DLNATrayIconDelegate(){ no system tray: the icon appears when "
          "a tray does; the window stays usable }");
    }
  }
  // Shown even without a tray: Qt docks a visible icon in a tray that starts later, and again
  // after the panel restarts.
  icon_->show();
}

DLNATrayIconDelegate::~DLNATrayIconDelegate() {
  icon_->hide();
}

void DLNATrayIconDelegate::OpenMenu() {
  if (menuOpen_) {
    return;
  }
  menuOpen_ = true;
  const std::weak_ptr<char> alive = alive_;
  auto menu = std::make_unique<DLNATrayIconMenu>([this, alive](int result) {
    const auto living = alive.lock();
    if (living && result == DLNATrayIconMenu::kResultQuit && callbacks_.quit) {
      callbacks_.quit();
    }
  });
  menu->PopupAtCursor();
  menu.reset();
  if (alive.lock()) {
    menuOpen_ = false;
  }
}

std::unique_ptr<DLNATrayIconDelegate> MakeTrayIcon(const QString& tip,
                                                   DLNATrayIconDelegate::Callbacks callbacks) {
  return std::make_unique<DLNATrayIconDelegate>(tip, std::move(callbacks));
}

}  // namespace ui
