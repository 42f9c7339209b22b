/*
 * Supplies the default RunLoop: Qt's exec on the application object.
 */
#include "app/dlna_player_front_end.h"

#include <QCoreApplication>

namespace app {

int DLNAPlayerFrontEnd::RunLoop() {
  return QCoreApplication::exec();
}

}  // namespace app
