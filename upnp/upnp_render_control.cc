/*
 * Forwards each call from the rest of the program to the renderer it was built with, and does
 * nothing or answers false when that pointer is null. The pointer is fixed at construction and not
 * owned, so the control is valid only as long as the renderer it wraps.
 */
#include "upnp/upnp_render_control.h"

#include "upnp/upnp_render.h"

namespace upnp {

UPnPRenderControl::UPnPRenderControl(UPnPRender* render) : render_(render) {}

UPnPRenderControl::~UPnPRenderControl() = default;

bool UPnPRenderControl::IsStarted() {
  return render_ && render_->IsStarted();
}

void UPnPRenderControl::Allow() {
  if (render_) {
    render_->Allow();
  }
}

void UPnPRenderControl::Revoke() {
  if (render_) {
    render_->Revoke();
  }
}

bool UPnPRenderControl::IsIdle() {
  return render_ && render_->IsIdle();
}

void UPnPRenderControl::OnStopped() {
  if (render_) {
    render_->OnStopped();
  }
}

void UPnPRenderControl::OnPlayStateChanged(bool paused) {
  if (render_) {
    render_->OnPlayStateChanged(paused);
  }
}

void UPnPRenderControl::OnVolumeChanged(int volume) {
  if (render_) {
    render_->OnVolumeChanged(volume);
  }
}

void UPnPRenderControl::OnMuteChanged(bool mute) {
  if (render_) {
    render_->OnMuteChanged(mute);
  }
}

}  // namespace upnp
