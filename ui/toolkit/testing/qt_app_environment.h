#ifndef UI_TOOLKIT_TESTING_QT_APP_ENVIRONMENT_H_
#define UI_TOOLKIT_TESTING_QT_APP_ENVIRONMENT_H_

#include <QString>

namespace zemor_ui::testing {

// The toolkit tests' QApplication lives for the whole test program (one per process, as Qt
// requires); it is made before the first test and destroyed after the last.

// The path of a skin file compiled next to the test program ("<name>.skn").
QString SkinPath(const QString& name);

}  // namespace zemor_ui::testing

#endif  // UI_TOOLKIT_TESTING_QT_APP_ENVIRONMENT_H_
