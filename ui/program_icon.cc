#include "ui/program_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// The resources live in a static library: naming their initialiser links them in.
static void InitProgramIcons() {
  Q_INIT_RESOURCE(program_icons);
}

namespace ui {

QIcon ProgramIcon(int id) {
  static const bool registered = (InitProgramIcons(), true);
  static_cast<void>(registered);
  QSvgRenderer renderer(QStringLiteral(":/icons/%1.svg").arg(id));
  if (!renderer.isValid()) {
    return {};
  }
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace ui
