#ifndef UPNP_LINK_UPNP_STATE_OBSERVER_H_
#define UPNP_LINK_UPNP_STATE_OBSERVER_H_

namespace upnp {

// Told whether the renderer runs: true after each successful start, false after a stop. Called on
// the main thread by UPnPServiceManager.
class UPnPStateObserver {
 public:
  virtual void OnUPnPStateChanged(bool running) = 0;

 protected:
  virtual ~UPnPStateObserver() = default;
};

}  // namespace upnp

#endif  // UPNP_LINK_UPNP_STATE_OBSERVER_H_
