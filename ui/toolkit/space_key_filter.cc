/*
 * Swallows space presses and releases sent to any widget that is not a QLineEdit, QTextEdit or
 * QPlainTextEdit, and lets every other event through.
 */
#include "ui/toolkit/space_key_filter.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace zemor_ui {

SpaceKeyFilter::SpaceKeyFilter(QObject* parent) : QObject(parent) {}

SpaceKeyFilter::~SpaceKeyFilter() = default;

bool SpaceKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) {
    return false;
  }
  if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Space) {
    return false;
  }
  // Key events reach the window object first and then the focused widget; judge only widgets.
  if (!watched->isWidgetType()) {
    return false;
  }
  // qobject_cast also matches subclasses, so widgets derived from these editors still receive
  // spaces.
  const bool textEdit = qobject_cast<QLineEdit*>(watched) != nullptr ||
                        qobject_cast<QTextEdit*>(watched) != nullptr ||
                        qobject_cast<QPlainTextEdit*>(watched) != nullptr;
  return !textEdit;
}

}  // namespace zemor_ui
