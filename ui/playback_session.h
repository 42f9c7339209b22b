#ifndef UI_PLAYBACK_SESSION_H_
#define UI_PLAYBACK_SESSION_H_

#include <memory>

namespace ui {

class MainFormLogic;
class MainFormView;

// Brings the playback stack up around the window's logic the way the program's start-up does,
// and takes it down again; for runners that have no window. Start(): the player manager's set-up
// (download manager, main-client link holder, network checker), the logic registered as the
// player's listener and as observer of the link holder, the download manager and the player
// manager, then the link started with the player manager as the renderer's player. Shutdown():
// the player manager's shutdown and the logic unregistered everywhere; the program's exit lists
// then destroy the singletons.
//
// Needs a base::ExitCallbackList and a base::AtExitManager (the singletons register with them)
// and the main thread's loop. Main thread only.
class PlaybackSession {
 public:
  // `view` is not owned and outlives the session.
  explicit PlaybackSession(MainFormView* view);
  ~PlaybackSession();  // Shutdown()s if still started.
  PlaybackSession(const PlaybackSession&) = delete;
  PlaybackSession& operator=(const PlaybackSession&) = delete;

  void Start();
  void Shutdown();

  MainFormLogic* logic() const { return logic_.get(); }

 private:
  std::unique_ptr<MainFormLogic> logic_;
  bool started_ = false;
};

}  // namespace ui

#endif  // UI_PLAYBACK_SESSION_H_
