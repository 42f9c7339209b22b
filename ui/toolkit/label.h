#ifndef UI_TOOLKIT_LABEL_H_
#define UI_TOOLKIT_LABEL_H_

#include <cstdint>
#include <optional>

#include <QColor>
#include <QSize>
#include <QWidget>

#include "ui/toolkit/control.h"

namespace zemor_ui {

// Text in the skin's font: one line (elided at the right when too long, unless switched off) or
// several (broken at line ends, "\r\n" or "\n", and wrapped at the label's width, with extra
// spacing between lines). Main thread only.
class Label : public QWidget, public Control {
 public:
  enum Alignment { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2 };

  explicit Label(QWidget* parent = nullptr);
  ~Label() override;

  void SetTextSize(int pixelSize);
  void SetTextColor(uint32_t argb);
  void SetTextAlignment(int alignment);
  void SetMultiLine(bool multiLine);
  bool IsMultiLine() const { return multiLine_; }
  void SetLineSpacing(int pixels);
  // From now on the label's width follows its text, at most its width at this call (its skin
  // width); a multi-line label's height follows its wrapped text. The edge given by the
  // alignment stays in place. While the label is not shown (a hidden window's label), measuring
  // waits until it is: a program that starts hidden loads no font for it.
  void FitToText();
  void SetAutoElide(bool autoElide);
  // The text takes the skin item's "hover" colour while the mouse is over the label.
  void SetEnableAutoChangeColor(bool enable);
  // Clicks on the label run `handler`; the cursor becomes a pointing hand.
  void SetClickHandler(ClickHandler handler);

  // The size `text` needs in this label's font and line spacing, broken at line ends and, when
  // `width` is positive, wrapped at `width`. `lineCount` receives the number of lines.
  QSize GetMultiLineTextSize(const QString& text, int width, int* lineCount = nullptr) const;

  QSize sizeHint() const override;

 protected:
  // The single-line text's full width (for scrolling labels).
  int TextWidth() const;
  // Draws the text with its left edge at `x` (single line), or laid out (multi-line).
  void DrawText(QPainter& painter, int x) const;
  virtual void DoPaint(QPainter& painter);

  void OnTextChanged() override;
  void OnSkinBound() override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QFont TextFont() const;
  QColor CurrentColor() const;
  QString DisplayText() const;
  void Fit();

  int textSize_ = 0;
  std::optional<QColor> textColor_;
  int alignment_ = kAlignLeft;
  bool multiLine_ = false;
  int lineSpacing_ = 0;
  bool autoElide_ = true;
  bool autoChangeColor_ = false;
  std::optional<int> fitMaxWidth_;  // Set by FitToText.
  bool fitPending_ = false;         // A fit waits for the label to be shown.
};

}  // namespace zemor_ui

#endif  // UI_TOOLKIT_LABEL_H_
