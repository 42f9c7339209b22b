#ifndef UPNP_LINK_UPNP_SERVICE_MANAGER_H_
#define UPNP_LINK_UPNP_SERVICE_MANAGER_H_

#include <functional>
#include <memory>
#include <string>

#include "base/observer_list.h"
#include "base/thread_checker.h"
#include "base/weak_ptr.h"
#include "upnp/link/upnp_state_observer.h"
#include "upnp/upnp_render_observer.h"

namespace upnp {

class UPnPProcessServiceHost;
class UPnPRenderPlayer;
class UPnPRenderService;
class UPnPZemorProcessService;

// Owns the renderer service and the two endpoints of the main-client link: the main client starts
// and stops the renderer through UPnPProcessServiceHost, and every URI a controller pushes makes
// UPnPZemorProcessService ask the main client to pause.
//
// Threads: lives on the main thread (construction, Start, StartUPnP, StopUPnP, SetPlayer,
// SetPlayState, SetMute, the state observers, destruction); the main thread must have a loop
// (base::CurrentTaskRunner()), to which the host endpoint posts the main client's requests.
// OnSetUri and the other renderer notifications arrive on the UPnP stack's action threads.
class UPnPServiceManager : public UPnPRenderObserver {
 public:
  // Makes a renderer service; tests hand in one that needs no network.
  using RenderServiceFactory = std::function<std::unique_ptr<UPnPRenderService>()>;

  UPnPServiceManager();
  explicit UPnPServiceManager(RenderServiceFactory factory);
  // Stops and deletes both endpoints, then the renderer service.
  ~UPnPServiceManager() override;
  UPnPServiceManager(const UPnPServiceManager&) = delete;
  UPnPServiceManager& operator=(const UPnPServiceManager&) = delete;

  // Starts the pause endpoint and the host endpoint, then the renderer (StartUPnP). Once.
  void Start();

  // Creates the renderer service if there is none (observed by this manager, with the player set
  // by SetPlayer()) and starts it; when it runs, tells every state observer true (again, if it
  // was already running).
  void StartUPnP();
  // Stops and deletes the renderer service and tells every state observer false. Without a
  // renderer service (e.g. a second stop in a row) nothing happens.
  void StopUPnP();

  // The player the renderer relays to (not owned; it outlives the manager or is replaced first).
  // Kept, so that a renderer made by a later StartUPnP plays through it too.
  void SetPlayer(UPnPRenderPlayer* player);

  // Player state pushed into the renderer; skipped without a renderer or its control.
  void SetPlayState(bool paused);
  void SetMute(bool mute);

  void AddStateObserver(UPnPStateObserver* observer);
  void RemoveStateObserver(UPnPStateObserver* observer);

  // The current renderer service, or null.
  UPnPRenderService* GetRenderService() const { return renderService_.get(); }

  // UPnPRenderObserver: a new URI asks the main client to pause; the rest means nothing here.
  void OnSetUri(const std::string& uri, const std::string& metadata) override;
  void OnPlay() override {}
  void OnPause() override {}
  void OnStop() override {}
  void OnSetVolume(int) override {}
  void OnSeek(base::MediaTime) override {}
  void OnSetMute(bool) override {}

 private:
  RenderServiceFactory factory_;
  base::ThreadChecker threadChecker_;
  std::unique_ptr<UPnPRenderService> renderService_;
  // Set in Start() before the renderer can call OnSetUri(), reset only after this manager has
  // stopped observing it.
  std::unique_ptr<UPnPZemorProcessService> pauseService_;
  std::unique_ptr<UPnPProcessServiceHost> host_;
  base::ObserverList<UPnPStateObserver> stateObservers_;
  UPnPRenderPlayer* player_ = nullptr;  // Not owned; see SetPlayer().
  base::WeakPtrFactory<UPnPServiceManager> weakFactory_{this};
};

}  // namespace upnp

#endif  // UPNP_LINK_UPNP_SERVICE_MANAGER_H_
