/*
 * Owns and orders the UPnP renderer service, the pause-sync endpoint and the IPC host through
 * which the main client starts or stops the renderer. Start builds the two endpoints once and then
 * starts the renderer. StartUPnP and StopUPnP create and drop the renderer, hand a new one the
 * stored player and tell state observers when it starts or stops. OnSetUri, called by the
 * renderer, asks the pause endpoint to sync. Teardown follows a fixed order, so no renderer
 * callback or posted host task reaches a half-destroyed manager.
 */
#include "upnp/link/upnp_service_manager.h"

#include "base/check.h"
#include "upnp/link/upnp_process_service_host.h"
#include "upnp/link/upnp_zemor_process_service.h"
#include "upnp/upnp_render_control.h"
#include "upnp/upnp_render_service.h"

namespace upnp {

UPnPServiceManager::UPnPServiceManager()
    : UPnPServiceManager([] { return std::make_unique<UPnPRenderService>(); }) {}

UPnPServiceManager::UPnPServiceManager(RenderServiceFactory factory)
    : factory_(std::move(factory)) {}

UPnPServiceManager::~UPnPServiceManager() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  // Stop listening to the renderer first: once RemoveObserver() returns no action thread can
  // reach OnSetUri(), so the pause endpoint can go safely.
  if (renderService_) {
    renderService_->RemoveObserver(this);
  }
  // Invalidated before the host stops, so tasks the host already posted to this thread are dropped
  // instead of calling into this manager.
  weakFactory_.InvalidateWeakPtrs();
  if (pauseService_) {
    pauseService_->Stop();
    pauseService_.reset();
  }
  if (host_) {
    host_->Stop();
    host_.reset();
  }
  if (renderService_) {
    renderService_->Stop();
    renderService_.reset();
  }
}

void UPnPServiceManager::Start() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  if (!pauseService_) {
    pauseService_ = std::make_unique<UPnPZemorProcessService>();
    pauseService_->Start();
  }
  if (!host_) {
    host_ = std::make_unique<UPnPProcessServiceHost>(weakFactory_.GetWeakPtr());
    host_->Start();
  }
  // Repeated Start calls reuse the existing endpoints and only start the renderer again.
  StartUPnP();
}

void UPnPServiceManager::StartUPnP() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  if (!renderService_) {
    renderService_ = factory_();
    // A factory that returns null leaves no renderer and sends no notification.
    if (!renderService_) {
      return;
    }
    renderService_->AddObserver(this);
    // A renderer restarted by the main client after a stop still plays through the player.
    if (player_) {
      renderService_->SetPlayer(player_);
    }
  }
  if (renderService_->Start()) {
    // Observers hear true only when Start succeeds; a renderer whose Start fails is kept and
    // started again on the next StartUPnP.
    stateObservers_.Notify(&UPnPStateObserver::OnUPnPStateChanged, true);
  }
}

void UPnPServiceManager::StopUPnP() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  if (!renderService_) {
    return;  // Nothing runs: nothing to stop and nothing to tell.
  }
  renderService_->Stop();
  renderService_->RemoveObserver(this);
  // The renderer is dropped, not just stopped, so the next StartUPnP builds a fresh one from the
  // factory.
  renderService_.reset();
  stateObservers_.Notify(&UPnPStateObserver::OnUPnPStateChanged, false);
}

void UPnPServiceManager::SetPlayer(UPnPRenderPlayer* player) {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  player_ = player;
  if (renderService_) {
    renderService_->SetPlayer(player);
  }
}

void UPnPServiceManager::SetPlayState(bool paused) {
  if (renderService_) {
    if (UPnPRenderControl* control = renderService_->GetControl()) {
      control->OnPlayStateChanged(paused);
    }
  }
}

void UPnPServiceManager::SetMute(bool mute) {
  if (renderService_) {
    if (UPnPRenderControl* control = renderService_->GetControl()) {
      control->OnMuteChanged(mute);
    }
  }
}

void UPnPServiceManager::AddStateObserver(UPnPStateObserver* observer) {
  stateObservers_.AddObserver(observer);
}

void UPnPServiceManager::RemoveStateObserver(UPnPStateObserver* observer) {
  stateObservers_.RemoveObserver(observer);
}

void UPnPServiceManager::OnSetUri(const std::string& /*uri*/, const std::string& /*metadata*/) {
  if (pauseService_) {
    pauseService_->SyncZemorPause();
  }
}

}  // namespace upnp
