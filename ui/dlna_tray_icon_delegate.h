#ifndef UI_DLNA_TRAY_ICON_DELEGATE_H_
#define UI_DLNA_TRAY_ICON_DELEGATE_H_

#include <functional>
#include <memory>

#include <QString>

class QSystemTrayIcon;

namespace ui {

// The program's icon in the notification area, made by the main window on first need. Qt picks
// the protocol: a StatusNotifierItem where the desktop runs a watcher with a host, else an
// XEmbed icon docked in the panel's tray. A left click (activation) shows the window; a right
// click (context request) opens DLNATrayIconMenu at the cursor, whose quit entry runs `quit`.
// When the panel restarts, Qt docks or registers the icon again by itself.
// Main thread only; the callbacks run there.
class DLNATrayIconDelegate {
 public:
  struct Callbacks {
    std::function<void()> showWindow;
    std::function<void()> quit;
  };

  // `tip`: the window's title. Adds the icon (ProgramIcon(kTrayIconId)) at once; when no tray is
  // available it says so once per process on standard error, and the icon appears if a tray turns
  // up later.
  DLNATrayIconDelegate(const QString& tip, Callbacks callbacks);
  ~DLNATrayIconDelegate();
  DLNATrayIconDelegate(const DLNATrayIconDelegate&) = delete;
  DLNATrayIconDelegate& operator=(const DLNATrayIconDelegate&) = delete;

  // Opens the tray menu at the cursor and returns when it has closed; nothing while one is open.
  void OpenMenu();

  QSystemTrayIcon* icon() const { return icon_.get(); }

 private:
  Callbacks callbacks_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  bool menuOpen_ = false;
  // Goes with the delegate: a menu that closes after the delegate is gone touches nothing.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

// The one way the main window makes its tray icon.
std::unique_ptr<DLNATrayIconDelegate> MakeTrayIcon(const QString& tip,
                                                   DLNATrayIconDelegate::Callbacks callbacks);

}  // namespace ui

#endif  // UI_DLNA_TRAY_ICON_DELEGATE_H_
