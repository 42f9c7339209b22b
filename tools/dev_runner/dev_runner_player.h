#ifndef TOOLS_DEV_RUNNER_DEV_RUNNER_PLAYER_H_
#define TOOLS_DEV_RUNNER_DEV_RUNNER_PLAYER_H_

#include <functional>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "base/media_time.h"
#include "base/task_runner.h"
#include "base/weak_ptr.h"
#include "upnp/upnp_render_player.h"

namespace upnp {
class UPnPRenderControl;
}  // namespace upnp

namespace dev_runner {

// A stand-in player for trying the renderer without the playback stack: it plays nothing but
// keeps a believable state (playing advances the position in real time; pause, stop and seek act
// on it; the media ends at its duration), logs every call, and reports each state change back to
// the renderer through UPnPRenderControl on the main loop, as the real player does.
//
// The duration comes from the DIDL-Lite metadata's res@duration ("H:MM:SS[.fff]"), else it is
// kDefaultDuration.
//
// Threads: lives on the main thread (created and destroyed there). The UPnPRenderPlayer calls
// come from the UPnP stack's action threads, and also from the main thread when the runner's
// operator plays, pauses or stops (as a window's buttons would); ChangeVolume and ChangeMute run
// on the main thread.
class DevRunnerPlayer : public upnp::UPnPRenderPlayer {
 public:
  static constexpr base::MediaTime kDefaultDuration = base::MediaTimeFromSeconds(240);

  // `control` answers the renderer's current control (or null); called on the main thread only.
  // `clock` (not owned, outlives the player) drives the position; tests pass a fake one.
  DevRunnerPlayer(base::TaskRunnerRef mainLoop,
                  std::function<upnp::UPnPRenderControl*()> control,
                  const base::Clock* clock = base::RealClock());
  ~DevRunnerPlayer() override;
  DevRunnerPlayer(const DevRunnerPlayer&) = delete;
  DevRunnerPlayer& operator=(const DevRunnerPlayer&) = delete;

  // upnp::UPnPRenderPlayer:
  bool CanPlay() override;
  void SetUri(const std::string& uri, const std::string& metadata) override;
  void Play() override;
  void Pause() override;
  void Stop() override;
  void SetVolume(int volume) override;
  void Seek(base::MediaTime position) override;
  void SetMute(bool mute) override;
  bool IsPlaying() override;
  bool IsPaused() override;
  bool IsStopped() override;
  bool IsMute() override;
  base::MediaTime GetPosition() override;
  int GetVolume() override;
  base::MediaTime GetDuration() override;

  // Player-side changes, as a window or tray would make them; each one is reported to the
  // renderer (volume and mute included). Main thread.
  void ChangeVolume(int volume);
  void ChangeMute(bool mute);
  // One line describing the state, for the runner's "status" command. Any thread.
  std::string Describe();

 private:
  enum class State { kStopped, kPlaying, kPaused };
  enum class Report { kStopped, kPlaying, kPaused, kVolume, kMute };
  // lock_ must be held.
  base::MediaTime PositionLocked(base::TimeTicks now) const;
  void SetStateLocked(State state, base::TimeTicks now);
  // Arms the end-of-media check for the current play period. lock_ must be held.
  void ScheduleEndLocked(base::TimeTicks now);
  void OnEndTimer(uint64_t generation);
  // Posts the report to the main loop, where the control is asked for.
  void PostReport(Report report, int value = 0);
  void DeliverReport(Report report, int value);
  static const char* StateName(State state);

  const base::TaskRunnerRef mainLoop_;
  const std::function<upnp::UPnPRenderControl*()> control_;
  const base::Clock* const clock_;

  std::mutex lock_;
  // Guarded by lock_.
  State state_ = State::kStopped;
  std::string uri_;
  base::MediaTime duration_ = 0;
  base::MediaTime position_ = 0;  // At playingSince_ while playing, else the current position.
  base::TimeTicks playingSince_;
  int volume_ = 100;
  bool mute_ = false;
  uint64_t generation_ = 0;  // Bumped on every state change; stale end timers see a new value.

  base::WeakPtrFactory<DevRunnerPlayer> weakFactory_{this};
  const base::WeakPtr<DevRunnerPlayer> weakThis_;  // Copied on any thread; used on the main loop.
};

// The duration in a DIDL-Lite text's first res@duration attribute, or 0 when there is none.
base::MediaTime DurationFromMetadata(const std::string& metadata);

}  // namespace dev_runner

#endif  // TOOLS_DEV_RUNNER_DEV_RUNNER_PLAYER_H_
