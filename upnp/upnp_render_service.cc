/*
 * Forwards a UPnP renderer's playback requests and queries to one replaceable player and then to
 * registered observers, and manages the stack, renderer and control lifetimes around that. Relay
 * is the delegate the renderer holds: each request reads the player pointer once, acts only if one
 * is set, and notifies observers after the player has taken the request. Start builds a stack, a
 * renderer wired to the relay, and a control that is allowed at once; Stop tears them down in the
 * reverse order; Restart only cycles the stack. The relay is made in the constructor and is never
 * replaced, so the delegate pointer handed out stays the same across Start and Stop.
 */
#include "upnp/upnp_render_service.h"

#include <atomic>
#include <string>

#include "base/check.h"
#include "base/observer_list.h"
#include "base/trace.h"
#include "upnp/sdk/upnp_stack.h"
#include "upnp/upnp_render.h"
#include "upnp/upnp_render_control.h"
#include "upnp/upnp_render_delegate.h"
#include "upnp/upnp_render_observer.h"
#include "upnp/upnp_render_player.h"

namespace upnp {

// The delegate the renderer calls: the player first, then the observers.
class UPnPRenderService::Relay : public UPnPRenderDelegate {
 public:
  bool SetUri(const std::string& uri, const std::string& metadata) override {
    // The atomic is read once into a local, so the check and the calls use the same player even if
    // SetPlayer swaps it on the main thread meanwhile. A player that cannot play makes the request
    // fail, and no observer hears of it.
    UPnPRenderPlayer* player = player_;
    if (!player || !player->CanPlay()) {
      return false;
    }
    player->SetUri(uri, metadata);
    // Observers are told only after the player has accepted the URI.
    observers_.Notify(&UPnPRenderObserver::OnSetUri, uri, metadata);
    return true;
  }
  // Without a player, Play is dropped silently; the void return gives the caller no sign of it.
  void Play() override {
    if (UPnPRenderPlayer* player = player_) {
      player->Play();
      observers_.Notify(&UPnPRenderObserver::OnPlay);
    }
  }
  void Pause() override {
    if (UPnPRenderPlayer* player = player_) {
      player->Pause();
      observers_.Notify(&UPnPRenderObserver::OnPause);
    }
  }
  void Stop() override {
    if (UPnPRenderPlayer* player = player_) {
      player->Stop();
      observers_.Notify(&UPnPRenderObserver::OnStop);
    }
  }
  bool SetVolume(int volume) override {
    UPnPRenderPlayer* player = player_;
    if (!player) {
      return false;
    }
    player->SetVolume(volume);
    observers_.Notify(&UPnPRenderObserver::OnSetVolume, volume);
    return true;
  }
  void Seek(base::MediaTime position) override {
    if (UPnPRenderPlayer* player = player_) {
      player->Seek(position);
      observers_.Notify(&UPnPRenderObserver::OnSeek, position);
    }
  }
  bool SetMute(bool mute) override {
    UPnPRenderPlayer* player = player_;
    if (!player) {
      return false;
    }
    player->SetMute(mute);
    observers_.Notify(&UPnPRenderObserver::OnSetMute, mute);
    return true;
  }
  // Without a player all three state queries answer false at once.
  bool IsPlaying() override {
    UPnPRenderPlayer* player = player_;
    return player && player->IsPlaying();
  }
  bool IsPaused() override {
    UPnPRenderPlayer* player = player_;
    return player && player->IsPaused();
  }
  bool IsStopped() override {
    UPnPRenderPlayer* player = player_;
    return player && player->IsStopped();
  }
  bool IsMute() override {
    UPnPRenderPlayer* player = player_;
    return player && player->IsMute();
  }
  base::MediaTime GetPosition() override {
    UPnPRenderPlayer* player = player_;
    // Defaults without a player: position 0 here, and volume 100 and duration 0 below.
    return player ? player->GetPosition() : 0;
  }
  int GetVolume() override {
    UPnPRenderPlayer* player = player_;
    return player ? player->GetVolume() : 100;
  }
  base::MediaTime GetDuration() override {
    UPnPRenderPlayer* player = player_;
    return player ? player->GetDuration() : 0;
  }
  void AddObserver(UPnPRenderObserver* observer) override { observers_.AddObserver(observer); }
  void RemoveObserver(UPnPRenderObserver* observer) override {
    observers_.RemoveObserver(observer);
  }
  // Stored atomically; a request already running on an action thread may still finish with the
  // previous player.
  void SetPlayer(UPnPRenderPlayer* player) override { player_ = player; }

 private:
  // Set on the main thread, read on the action threads.
  std::atomic<UPnPRenderPlayer*> player_{nullptr};
  base::ObserverList<UPnPRenderObserver> observers_;
};

// The relay exists from construction on, so GetDelegate can be used before Start and after Stop.
UPnPRenderService::UPnPRenderService() : relay_(std::make_unique<Relay>()) {}

UPnPRenderService::~UPnPRenderService() {
  Stop();
}

bool UPnPRenderService::Start() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  if (started_) {
    return true;
  }
  // Each Start makes a fresh stack. On failure the stack stays held in upnp_ while started_ stays
  // false, so the next Start replaces it.
  upnp_ = std::make_unique<sdk::UPnPStack>();
  if (upnp_->Start() != sdk::Result::kSuccess) {
    base::Trace("bool UPnPRenderService::Start(){ the UPnP stack did not start }");
    return false;
  }
  started_ = true;
  control_.reset();
  // The delegate is set before the renderer is published, so the first action it receives already
  // reaches the relay. The control is made afterwards and keeps render_'s raw pointer.
  render_ = std::make_shared<UPnPRender>();
  render_->SetDelegate(relay_.get());
  render_->Start(upnp_.get());
  control_ = std::make_unique<UPnPRenderControl>(render_.get());
  control_->Allow();
  return started_;
}

void UPnPRenderService::Stop() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  if (!started_) {
    return;
  }
  // The renderer is unpublished first, so no new requests are routed to it while the rest is torn
  // down.
  render_->Stop(upnp_.get());
  // Requests still being answered keep the device alive for a moment; they no longer reach the
  // player.
  render_->SetDelegate(nullptr);
  // The control goes before the renderer it points into, and the stack is stopped only after both
  // are gone.
  control_.reset();
  render_.reset();
  upnp_->Stop();
  upnp_.reset();
  started_ = false;
}

// Only the stack is cycled: render_ and control_ stay, so the renderer keeps its UUID. Allow lifts
// any earlier revocation so controllers can act again.
bool UPnPRenderService::Restart() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  if (!started_) {
    return Start();
  }
  upnp_->Stop();
  if (upnp_->Start() != sdk::Result::kSuccess) {
    base::Trace("bool UPnPRenderService::Restart(){ the UPnP stack did not start }");
    return false;
  }
  if (control_) {
    control_->Allow();
  }
  return true;
}

// The same pointer is returned on every call for the service's lifetime.
UPnPRenderDelegate* UPnPRenderService::GetDelegate() {
  return relay_.get();
}

UPnPRenderControl* UPnPRenderService::GetControl() {
  return control_.get();
}

void UPnPRenderService::SetPlayer(UPnPRenderPlayer* player) {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  relay_->SetPlayer(player);
}

void UPnPRenderService::AddObserver(UPnPRenderObserver* observer) {
  relay_->AddObserver(observer);
}

void UPnPRenderService::RemoveObserver(UPnPRenderObserver* observer) {
  relay_->RemoveObserver(observer);
}

}  // namespace upnp
