#ifndef UI_TOOLKIT_HORIZONTAL_SCROLL_LABEL_H_
#define UI_TOOLKIT_HORIZONTAL_SCROLL_LABEL_H_

#include <QTimer>

#include "ui/toolkit/label.h"

namespace zemor_ui {

// A one-line label whose text, when wider than the label, runs from right to left in a loop
// while scrolling is on. Main thread only.
class HorizontalScrollLabel : public Label {
 public:
  explicit HorizontalScrollLabel(QWidget* parent = nullptr);
  ~HorizontalScrollLabel() override;

  // Scroll by itself whenever the text does not fit.
  void SetAutoScoll(bool autoScroll);
  // 1 (non-zero): scroll while the text does not fit; 0: stop and show the text's start.
  void RunScroll(int run);
  // True while the text is moving.
  bool IsScrolling() const { return timer_.isActive(); }
  int ScrollOffset() const { return offset_; }

 protected:
  void DoPaint(QPainter& painter) override;
  void OnTextChanged() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Step();
  void UpdateTimer();

  static constexpr int kGap = 40;  // Space between the end of the text and its next start.
  QTimer timer_;
  bool autoScroll_ = false;
  bool run_ = false;
  int offset_ = 0;
};

}  // namespace zemor_ui

#endif  // UI_TOOLKIT_HORIZONTAL_SCROLL_LABEL_H_
