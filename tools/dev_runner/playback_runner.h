#ifndef TOOLS_DEV_RUNNER_PLAYBACK_RUNNER_H_
#define TOOLS_DEV_RUNNER_PLAYBACK_RUNNER_H_

#include <string>

#include "app/windowless_front_end.h"

namespace dev_runner {

// The runner's default mode: the program's own start-up and shutdown (app::DLNAPlayerApp) with a
// windowless front end, so that a push from a real control point plays through the whole stack
// (player manager, downloads, engine, main-client link, the window's logic). What the window
// would show is printed as "zemor_dev_runner: view ..." lines.
//
// Commands (one line each), as the window's controls or the main client would give them:
//   status | play | pause | stop | volume <0-100> | mute on|off | disconnect | revoke | allow |
//   restart | stop-service | start-service | quit
// "stop-service" is the main client's stop: the renderer stops and the runner quits, as the
// program does. "quit" runs the quit sequence.
//
// Main thread only.
class PlaybackRunner : public app::WindowlessFrontEnd {
 public:
  PlaybackRunner(std::string controlFifo, base::TimeDelta disconnectDelay);

  // app::DLNAPlayerFrontEnd: reads commands and runs the loop; 1 when the renderer did not start.
  int RunLoop() override;

  bool RunCommand(const std::string& line);

 private:
  void SayRenderer();

  const std::string controlFifo_;
};

}  // namespace dev_runner

#endif  // TOOLS_DEV_RUNNER_PLAYBACK_RUNNER_H_
