#include "ui/dlna_tray_icon_delegate.h"

#include <cstdio>

#include <QGuiApplication>
#include <QSystemTrayIcon>

namespace ui {

// A stand-in until the tray's own delegate (with its menu) takes this place: the application's
// icon, a left click shows the window.
DLNATrayIconDelegate::DLNATrayIconDelegate(const QString& tip, Callbacks callbacks)
    : callbacks_(std::move(callbacks)),
      icon_(std::make_unique<QSystemTrayIcon>(QGuiApplication::windowIcon())) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    std::fprintf(stderr, "DLNATrayIconDelegate: no system tray; the window works without it\n");
  }
  icon_->setToolTip(tip);
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Trigger && callbacks_.showWindow) {
                       callbacks_.showWindow();
                     }
                   });
  icon_->show();
}

DLNATrayIconDelegate::~DLNATrayIconDelegate() = default;

std::unique_ptr<DLNATrayIconDelegate> MakeTrayIcon(const QString& tip,
                                                   DLNATrayIconDelegate::Callbacks callbacks) {
  return std::make_unique<DLNATrayIconDelegate>(tip, std::move(callbacks));
}

}  // namespace ui
