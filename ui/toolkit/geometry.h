#ifndef UI_TOOLKIT_GEOMETRY_H_
#define UI_TOOLKIT_GEOMETRY_H_

#include <QPoint>
#include <QRect>

namespace zemor_ui {

// A point in device-independent pixels.
struct CPoint {
  int x = 0;
  int y = 0;

  QPoint ToQPoint() const { return {x, y}; }
  static CPoint FromQPoint(const QPoint& p) { return {p.x(), p.y()}; }
  friend bool operator==(const CPoint&, const CPoint&) = default;
};

// A rectangle in device-independent pixels with exclusive right and bottom edges
// (width = right - left), as the controls' callers compute with it.
struct CRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(const CPoint& p) const {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }

  QRect ToQRect() const { return {left, top, Width(), Height()}; }
  static CRect FromQRect(const QRect& r) {
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
  }
  friend bool operator==(const CRect&, const CRect&) = default;
};

}  // namespace zemor_ui

#endif  // UI_TOOLKIT_GEOMETRY_H_
