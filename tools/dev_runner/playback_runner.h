#ifndef TOOLS_DEV_RUNNER_PLAYBACK_RUNNER_H_
#define TOOLS_DEV_RUNNER_PLAYBACK_RUNNER_H_

#include <functional>
#include <memory>
#include <string>

#include "ui/main_form_logic.h"

namespace ui {
class PlaybackSession;
}  // namespace ui

namespace dev_runner {

// The runner's default mode: the whole playback stack as the program runs it (the player manager
// with its download manager, engine and main-client link, driven by the window's logic), so that a
// push from a real control point plays. What the window would show is printed as
// "zemor_dev_runner: view ..." lines.
//
// Commands (one line each), as the window's controls or the main window would give them:
//   status | play | pause | stop | volume <0-100> | mute on|off | disconnect | revoke | allow |
//   restart | stop-service | start-service | quit
// "stop-service" is the main client's stop: the renderer stops and the runner quits, as the
// program does. "quit" runs the quit sequence.
//
// Needs a base::ExitCallbackList, a base::AtExitManager and the main thread's loop. Main thread.
class PlaybackRunner : public ui::MainFormView {
 public:
  explicit PlaybackRunner(std::function<void()> quit);
  ~PlaybackRunner() override;
  PlaybackRunner(const PlaybackRunner&) = delete;
  PlaybackRunner& operator=(const PlaybackRunner&) = delete;

  // False when the renderer did not start.
  bool Start();
  // The player manager's shutdown; the exit lists destroy the rest.
  void Shutdown();
  bool RunCommand(const std::string& line);
  // The quit sequence (as on SIGTERM); the view's Quit() then ends the loop.
  void RunQuitSequence();

  // ui::MainFormView:
  void ShowSong(const std::string& title) override;
  void SetTotalTime(int64_t seconds) override;
  void SetSenderLine(const std::string& text) override;
  void ShowPlaying() override;
  void SetPlayChecked(bool checked) override;
  void ResetDisplay() override;
  void SetDisconnectButtonVisible(bool visible) override;
  void HideWindow() override;
  void Quit() override;

 private:
  void SayRenderer();

  std::function<void()> quit_;
  std::unique_ptr<ui::PlaybackSession> session_;
};

}  // namespace dev_runner

#endif  // TOOLS_DEV_RUNNER_PLAYBACK_RUNNER_H_
