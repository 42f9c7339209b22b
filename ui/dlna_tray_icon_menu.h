#ifndef UI_DLNA_TRAY_ICON_MENU_H_
#define UI_DLNA_TRAY_ICON_MENU_H_

#include <functional>
#include <optional>

#include "ui/toolkit/geometry.h"
#include "ui/toolkit/window_container.h"

class QEventLoop;

namespace zemor_ui {
class Button;
class Image;
}  // namespace zemor_ui

namespace ui {

// Where the tray menu of `width` x `height` opens for a click at `cursor`. Without a work area:
// above and to the right of the cursor. With the work area of the screen under the cursor
// (exclusive right and bottom): to the right unless it would cross the right edge, then to the
// left; below unless it would reach the bottom edge, then above.
zemor_ui::CRect PlaceTrayIconMenu(const zemor_ui::CPoint& cursor,
                                  int width,
                                  int height,
                                  const std::optional<zemor_ui::CRect>& workArea);

// The tray icon's skinned popup: one entry, "退出", which quits. Top-most, frameless, it runs a
// loop of its own while open (Popup) and closes on Escape, Return or Alt, on a mouse press
// outside it, and when it or the program loses activation. A quitting application
// (QCoreApplication::quit) ends the loop too, and the quit then goes on. Main thread only.
class DLNATrayIconMenu : public zemor_ui::WindowContainer {
 public:
  // The results the callback sees.
  static constexpr int kResultQuit = 0;

  // `onResult` runs with kResultQuit when the quit entry is clicked (the menu has closed by
  // then); closing the menu any other way calls nothing.
  explicit DLNATrayIconMenu(std::function<void(int)> onResult);
  ~DLNATrayIconMenu() override;

  // Shows the menu at `rect` (screen coordinates) and runs its loop until it closes. One at a
  // time: a call while the loop runs returns at once. The menu may be destroyed from inside
  // the loop (the call then returns).
  void Popup(const zemor_ui::CRect& rect);
  bool IsRunning() const { return loop_ != nullptr; }

  // Opens the menu at the cursor, placed within the available area of the screen under it.
  void PopupAtCursor();

 protected:
  void CreateParams(zemor_ui::WindowParams& params) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void OnQuitClicked();
  void EndLoop();
  void ReleaseGrabs();

  std::function<void(int)> onResult_;
  zemor_ui::Image* background_;  // Owned by this widget.
  zemor_ui::Button* quit_;       // Owned by this widget.
  QEventLoop* loop_ = nullptr;   // The running Popup's loop (on its stack), or null.
  bool activated_ = false;       // The menu got the focus since Popup began.
};

}  // namespace ui

#endif  // UI_DLNA_TRAY_ICON_MENU_H_
