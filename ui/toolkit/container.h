#ifndef UI_TOOLKIT_CONTAINER_H_
#define UI_TOOLKIT_CONTAINER_H_

#include <QPointer>
#include <QWidget>

#include "ui/toolkit/control.h"

class QVBoxLayout;

namespace zemor_ui {

// A control that holds controls. Main thread only.
class Container : public QWidget, public Control {
 public:
  explicit Container(QWidget* parent = nullptr);

  // Adopts `control` (Qt parenthood: it is destroyed with this container), shows it unless it
  // asked to be hidden, and appends it to the keyboard focus order. A control without a skin
  // place is laid out top to bottom by the container, so an unskinned window stays usable.
  void AddControl(Control* control);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* fallbackLayout_ = nullptr;  // Owned by this widget; made on first need.
  QPointer<QWidget> lastFocusable_;
};

}  // namespace zemor_ui

#endif  // UI_TOOLKIT_CONTAINER_H_
