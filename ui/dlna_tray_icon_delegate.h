#ifndef UI_DLNA_TRAY_ICON_DELEGATE_H_
#define UI_DLNA_TRAY_ICON_DELEGATE_H_

#include <functional>
#include <memory>

#include <QString>

class QSystemTrayIcon;

namespace ui {

// The main window's icon in the notification area. Main thread.
class DLNATrayIconDelegate {
 public:
  struct Callbacks {
    std::function<void()> showWindow;
    std::function<void()> quit;
  };
  // `tip`: the window's title. Adds the icon at once (icon "130" from the program's resources);
  // when no tray is available it says so once on stderr and the window still works.
  DLNATrayIconDelegate(const QString& tip, Callbacks callbacks);
  ~DLNATrayIconDelegate();

 private:
  Callbacks callbacks_;
  std::unique_ptr<QSystemTrayIcon> icon_;
};

// Makes the main window's tray icon.
std::unique_ptr<DLNATrayIconDelegate> MakeTrayIcon(const QString& tip,
                                                   DLNATrayIconDelegate::Callbacks callbacks);

}  // namespace ui

#endif  // UI_DLNA_TRAY_ICON_DELEGATE_H_
