// zemor_dlna: the desktop DLNA renderer. Started by hand (or from the menu) with
// "show_cmd_normal" it shows its window; from the autostart entry ("-Mini") it starts hidden in
// the tray. A second start shows the running one's window and exits.
#include <cstdio>

#include "app/command_line.h"
#include "app/desktop_front_end.h"
#include "app/dlna_player_app.h"

namespace {

constexpr char kUsage[] =
    "Usage: zemor_dlna [--show_cmd_normal] [-Mini]\n"
    "\n"
    "A DLNA media renderer: phones and other control points on the local network find it,\n"
    "push music to it and control playback. One instance runs per user; a second start shows\n"
    "the running instance's window and exits.\n"
    "\n"
    "  --show_cmd_normal  show the window at start (otherwise it starts hidden in the tray)\n"
    "  -Mini              start hidden (what the autostart entry passes)\n"
    "  --help             print this help and exit\n"
    "  --version          print the version and exit\n"
    "\n"
    "SIGTERM, SIGINT and SIGHUP quit it like the tray menu's quit entry.\n";

}  // namespace

int main(int argc, char** argv) {
  app::CommandLine commandLine(argc, argv);
  if (commandLine.HasSwitch("help")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (commandLine.HasSwitch("version")) {
    std::printf("zemor_dlna %s (build %d)\n", ZEMOR_VERSION, ZEMOR_BUILD_NUMBER);
    return 0;
  }
  app::DesktopFrontEnd frontEnd;
  return app::DLNAPlayerApp(&frontEnd).Main(argc, argv);
}
