#ifndef UI_TOOLKIT_SPACE_KEY_FILTER_H_
#define UI_TOOLKIT_SPACE_KEY_FILTER_H_

#include <QObject>

namespace zemor_ui {

// The application's rule for the space bar: a space reaches text-edit controls (QLineEdit,
// QTextEdit, QPlainTextEdit) only, so that it never presses a focused button or moves another
// control. Install once on the application: qApp->installEventFilter(&filter). Main thread.
class SpaceKeyFilter : public QObject {
 public:
  explicit SpaceKeyFilter(QObject* parent = nullptr);
  ~SpaceKeyFilter() override;

  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace zemor_ui

#endif  // UI_TOOLKIT_SPACE_KEY_FILTER_H_
