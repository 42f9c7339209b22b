/*
 * Adopts controls one at a time: skinned controls keep the geometry their skin item gave them,
 * unskinned ones are stacked by a vertical layout created on first need, and every Tab-reachable
 * control is chained into the focus order in the order it was added. Painting fills the skin's
 * back colour and draws the "normal" art, unless the container is transparent or not bound to a
 * skin item.
 */
#include "ui/toolkit/container.h"

#include <QPainter>
#include <QVBoxLayout>

#include "base/check.h"
#include "ui/toolkit/main_thread.h"

namespace zemor_ui {

Container::Container(QWidget* parent) : QWidget(parent), Control(this) {}

void Container::AddControl(Control* control) {
  ZM_DCHECK(OnMainThread());
  QWidget* w = control->Widget();
  w->setParent(this);
  const SkinItem* item = control->Item();
  if (item == nullptr || !item->rect) {
    if (fallbackLayout_ == nullptr) {
      fallbackLayout_ = new QVBoxLayout(this);
    }
    fallbackLayout_->addWidget(w);
  }
  // Changing the parent hid the widget.
  w->setVisible(control->visible_);
  // Only Tab-reachable controls join the chain; lastFocusable_ is a QPointer, so if that widget is
  // deleted it becomes null and the chain starts again from the next control added.
  if (w->focusPolicy() & Qt::TabFocus) {
    if (lastFocusable_) {
      QWidget::setTabOrder(lastFocusable_, w);
    }
    lastFocusable_ = w;
  }
}

void Container::paintEvent(QPaintEvent* /*event*/) {
  // A transparent or unbound container paints nothing, so whatever is behind it shows through.
  if (IsTransparent() || Item() == nullptr) {
    return;
  }
  QPainter painter(this);
  const QColor back = SkinColor(QStringLiteral("back"), QColor());
  if (back.isValid()) {
    painter.fillRect(rect(), back);
  }
  DrawImage(painter, QStringLiteral("normal"), rect());
}

}  // namespace zemor_ui
