#ifndef UPNP_UPNP_RENDER_OBSERVER_H_
#define UPNP_UPNP_RENDER_OBSERVER_H_

#include <string>

#include "base/media_time.h"

namespace upnp {

// Told about each request that UPnPRenderService relayed to its player, after the player got it.
// Called on the UPnP stack's action thread that carried the request; an observer that works on
// another thread posts to it. Observers may remove themselves (or others) while being notified.
class UPnPRenderObserver {
 public:
  virtual void OnSetUri(const std::string& uri, const std::string& metadata) = 0;
  virtual void OnPlay() = 0;
  virtual void OnPause() = 0;
  virtual void OnStop() = 0;
  virtual void OnSetVolume(int volume) = 0;
  virtual void OnSeek(base::MediaTime position) = 0;
  virtual void OnSetMute(bool mute) = 0;

 protected:
  virtual ~UPnPRenderObserver() = default;
};

}  // namespace upnp

#endif  // UPNP_UPNP_RENDER_OBSERVER_H_
