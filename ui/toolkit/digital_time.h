#ifndef UI_TOOLKIT_DIGITAL_TIME_H_
#define UI_TOOLKIT_DIGITAL_TIME_H_

#include <cstdint>

#include <QWidget>

#include "ui/toolkit/control.h"

namespace zemor_ui {

// Elapsed and total play time as "mm:ss/mm:ss" ("h:mm:ss" from an hour on), in whole seconds.
// With reverse on mouse down, a press switches between elapsed and remaining ("-mm:ss") time.
// Main thread only.
class DigitalTime : public QWidget, public Control {
 public:
  explicit DigitalTime(QWidget* parent = nullptr);
  ~DigitalTime() override;

  // 0 left, 1 centre, 2 right.
  void SetAlignment(int alignment);
  void EnableReverseOnMouseDown(bool enable);
  void SetTotalDigitalTime(int64_t seconds);
  void SetDigitalTime(int64_t seconds);

  // What the control shows.
  QString DisplayText() const;
  static QString FormatSeconds(int64_t seconds);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int alignment_ = 0;
  bool reverseOnMouseDown_ = false;
  bool reversed_ = false;
  int64_t total_ = 0;
  int64_t time_ = 0;
};

}  // namespace zemor_ui

#endif  // UI_TOOLKIT_DIGITAL_TIME_H_
