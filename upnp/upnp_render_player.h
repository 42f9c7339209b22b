#ifndef UPNP_UPNP_RENDER_PLAYER_H_
#define UPNP_UPNP_RENDER_PLAYER_H_

#include <string>

#include "base/media_time.h"
#include "upnp/upnp_render_player_state.h"

namespace upnp {

// The player as the renderer sees it (implemented by the player manager). Its state is exactly one
// of playing, paused and stopped. The player reports its own state changes back to the renderer
// through UPnPRenderControl; the requests below do not change the renderer's state variables.
//
// Threads: every operation may be called on any of the UPnP stack's action threads, several at
// once, synchronously; implementations must be thread-safe and must not block for long.
class UPnPRenderPlayer : public UPnPRenderPlayerState {
 public:
  virtual ~UPnPRenderPlayer() = default;

  virtual bool CanPlay() = 0;
  // Loads new media; `metadata` is the controller's DIDL-Lite text (UTF-8), possibly empty.
  virtual void SetUri(const std::string& uri, const std::string& metadata) = 0;
  virtual void Play() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  // 0..100.
  virtual void SetVolume(int volume) = 0;
  virtual void Seek(base::MediaTime position) = 0;
  virtual void SetMute(bool mute) = 0;
};

}  // namespace upnp

#endif  // UPNP_UPNP_RENDER_PLAYER_H_
