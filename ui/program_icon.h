#ifndef UI_PROGRAM_ICON_H_
#define UI_PROGRAM_ICON_H_

#include <QIcon>

namespace ui {

// The program's icons, compiled into it as Qt resources (":/icons/<id>.svg"): 128 is the
// window's icon, 130 the tray icon. The art is rendered at the sizes panels and title bars use,
// so no icon-engine plug-in is needed. A null icon for an unknown id. Main thread only.
inline constexpr int kWindowIconId = 128;
inline constexpr int kTrayIconId = 130;
QIcon ProgramIcon(int id);

}  // namespace ui

#endif  // UI_PROGRAM_ICON_H_
