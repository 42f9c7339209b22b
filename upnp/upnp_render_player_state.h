#ifndef UPNP_UPNP_RENDER_PLAYER_STATE_H_
#define UPNP_UPNP_RENDER_PLAYER_STATE_H_

#include "base/media_time.h"

namespace upnp {

// What the renderer asks about playback: the play state (exactly one of playing, paused and
// stopped), mute, position, volume (0..100) and duration. Answered by the player and, relaying
// it, by the renderer's delegate; threads as for those interfaces.
class UPnPRenderPlayerState {
 public:
  virtual bool IsPlaying() = 0;
  virtual bool IsPaused() = 0;
  virtual bool IsStopped() = 0;
  virtual bool IsMute() = 0;
  virtual base::MediaTime GetPosition() = 0;
  virtual int GetVolume() = 0;
  virtual base::MediaTime GetDuration() = 0;

 protected:
  ~UPnPRenderPlayerState() = default;
};

}  // namespace upnp

#endif  // UPNP_UPNP_RENDER_PLAYER_STATE_H_
