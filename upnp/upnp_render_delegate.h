#ifndef UPNP_UPNP_RENDER_DELEGATE_H_
#define UPNP_UPNP_RENDER_DELEGATE_H_

#include <string>

#include "base/media_time.h"
#include "upnp/upnp_render_player_state.h"

namespace upnp {

class UPnPRenderObserver;
class UPnPRenderPlayer;

// What the renderer device calls to reach the player: implemented by UPnPRenderService, which
// relays each request to its UPnPRenderPlayer and then tells its observers.
//
// Threads: the requests and the state queries arrive on the UPnP stack's action
// threads, several possibly at once; AddObserver, RemoveObserver and SetPlayer are called on the
// thread that owns the implementation (the main thread).
class UPnPRenderDelegate : public UPnPRenderPlayerState {
 public:
  virtual ~UPnPRenderDelegate() = default;

  // False when there is no player or the player cannot play now.
  virtual bool SetUri(const std::string& uri, const std::string& metadata) = 0;
  virtual void Play() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  // 0..100. True when a player took the request (false without player).
  virtual bool SetVolume(int volume) = 0;
  virtual void Seek(base::MediaTime position) = 0;
  // True when a player took the request (false without player).
  virtual bool SetMute(bool mute) = 0;
  // The queries (IsPlaying .. GetDuration) come from UPnPRenderPlayerState.

  virtual void AddObserver(UPnPRenderObserver* observer) = 0;
  virtual void RemoveObserver(UPnPRenderObserver* observer) = 0;
  // Not owned; the caller keeps the player alive while it is set.
  virtual void SetPlayer(UPnPRenderPlayer* player) = 0;
};

}  // namespace upnp

#endif  // UPNP_UPNP_RENDER_DELEGATE_H_
