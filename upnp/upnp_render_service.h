#ifndef UPNP_UPNP_RENDER_SERVICE_H_
#define UPNP_UPNP_RENDER_SERVICE_H_

#include <memory>

#include "base/thread_checker.h"

namespace upnp {

namespace sdk {
class UPnPStack;
}  // namespace sdk

class UPnPRender;
class UPnPRenderControl;
class UPnPRenderDelegate;
class UPnPRenderObserver;
class UPnPRenderPlayer;

// Owns the UPnP stack, the current renderer device and its control handle, and, through its
// delegate (GetDelegate()), relays the renderer's requests to the player and then to the
// observers. Each Start() after a Stop() builds a new stack and a new renderer with a new UUID;
// Restart() restarts the same stack, keeping the renderer and its UUID while its services are set
// up afresh (transport state NO_MEDIA_PRESENT).
//
// Without a player, relayed requests are dropped (no observer hears of them) and the queries
// answer their defaults: not playing, position and duration 0, volume 100.
//
// Threads: lives on the main thread: construction, destruction, Start, Stop, Restart, GetControl,
// SetPlayer, AddObserver and RemoveObserver happen there. The delegate's requests and queries
// arrive on the stack's action threads and call the player and the observers synchronously there.
class UPnPRenderService {
 public:
  UPnPRenderService();
  virtual ~UPnPRenderService();  // Stop()s.
  UPnPRenderService(const UPnPRenderService&) = delete;
  UPnPRenderService& operator=(const UPnPRenderService&) = delete;

  // Starts a new stack and publishes a new renderer on it. True when started (or already so).
  virtual bool Start();
  // Unpublishes and drops the renderer, its control and the stack. A no-op when not started.
  virtual void Stop();
  // Restarts the stack (after a network change) and allows controllers again; Start()s when not
  // started. False when the stack did not come back.
  virtual bool Restart();
  // The renderer's way to the player; lives as long as the service.
  virtual UPnPRenderDelegate* GetDelegate();
  // The current renderer's control; null while stopped. Replaced by every Start().
  virtual UPnPRenderControl* GetControl();

  // The same as the delegate's: the player (not owned; it outlives the service or is replaced
  // first) and the observers (not owned; removed before they go; may be removed while notified).
  void SetPlayer(UPnPRenderPlayer* player);
  void AddObserver(UPnPRenderObserver* observer);
  void RemoveObserver(UPnPRenderObserver* observer);

  // The current renderer (null while stopped), for diagnostics: its UUID and locations.
  const UPnPRender* GetRender() const { return render_.get(); }

 private:
  class Relay;

  base::ThreadChecker threadChecker_;
  std::unique_ptr<Relay> relay_;
  std::unique_ptr<sdk::UPnPStack> upnp_;
  std::shared_ptr<UPnPRender> render_;
  std::unique_ptr<UPnPRenderControl> control_;
  bool started_ = false;
};

}  // namespace upnp

#endif  // UPNP_UPNP_RENDER_SERVICE_H_
