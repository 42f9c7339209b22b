#ifndef UI_TOOLKIT_TRACK_BAR_H_
#define UI_TOOLKIT_TRACK_BAR_H_

#include <functional>

#include <QSlider>

#include "ui/toolkit/control.h"
#include "ui/toolkit/mouse_event.h"

namespace zemor_ui {

// A horizontal bar with a thumb: a position within a range, an optional cache mark (how much of a
// stream has arrived) and art per part ("track", "cache", "fill" up to the thumb, "thumb" at the
// item's imageSize). Without art it is a plain Qt slider.
//
// Notifications, all on the main thread: the position-change handler runs when the user moves
// the thumb (press on the bar jumps there, dragging follows, arrow/Page/Home/End keys while
// focused, wheel) and on SetTrackBarPos, never on SetTrackBarPosNoNotify or SetRange; the mouse
// down and up handlers run around a press with the left button.
class TrackBar : public QSlider, public Control {
 public:
  using Handler = std::function<void(TrackBar* sender)>;
  struct Range {
    int min = 0;
    int max = 0;
  };

  explicit TrackBar(QWidget* parent = nullptr);
  ~TrackBar() override;

  void SetRange(int min, int max);
  Range GetRange() const { return {minimum(), maximum()}; }
  void SetTrackBarPos(int pos);
  void SetTrackBarPosNoNotify(int pos);
  int GetTrackBarPos() const { return value(); }
  void ShowThumb(bool show);
  void EnableCache(bool enable);
  void SetCachePos(int pos);
  int GetCachePos() const { return cachePos_; }

  void SetPosChangeNotify(Handler handler);
  void SetMouseDownNotify(Handler handler);
  void SetMouseUpNotify(Handler handler);

 protected:
  // Overridable steps. The defaults: DoMouseDown/DoMouseUp run the mouse handlers;
  // DoMouseWheel returns false, which lets the bar step its position.
  virtual void DoMouseDown(const MouseEvent& event);
  virtual void DoMouseUp(const MouseEvent& event);
  virtual bool DoMouseWheel(const MouseEvent& event);

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  QSize sizeHint() const override;

 private:
  bool HasArt() const;
  QSizeF ThumbSize() const;
  int ValueAt(qreal x) const;
  qreal XOf(int value) const;

  Handler posChange_;
  Handler mouseDown_;
  Handler mouseUp_;
  bool notify_ = true;
  bool dragging_ = false;
  bool thumbShown_ = true;
  bool cacheEnabled_ = false;
  int cachePos_ = 0;
};

}  // namespace zemor_ui

#endif  // UI_TOOLKIT_TRACK_BAR_H_
