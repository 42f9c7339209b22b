// UPnPRender: action entry point, dispatch and the AVTransport handlers.

#include <string>

#include "base/checked_math.h"
#include "base/media_time.h"
#include "base/media_time_text.h"
#include "base/trace.h"
#include "upnp/sdk/scpd.h"
#include "upnp/sdk/service.h"
#include "upnp/sdk/upnp_error.h"
#include "upnp/upnp_render.h"
#include "upnp/upnp_render_delegate.h"
#include "upnp/upnp_render_description.h"
#include "upnp/upnp_render_refresh.h"

namespace upnp {

namespace {

using sdk::EqualsIgnoringCase;
using sdk::Result;

// True only when the InstanceID argument equals "0", compared ignoring case. OnAction uses it for
// both AVTransport and RenderingControl, so any other instance, such as "1", is rejected before
// dispatch.
bool HasInstanceIdZero(const sdk::Action& action) {
  std::string id;
  action.GetArgumentValue("InstanceID", id);
  return EqualsIgnoringCase(id, "0");
}

// Controllers poll these every second or so; tracing them would drown everything else.
bool IsPolledQuery(const std::string& name) {
  // Names are compared ignoring case, as in dispatch, so "getpositioninfo" is not traced either.
  // Other queries, such as GetVolume, are still traced.
  return EqualsIgnoringCase(name, "GetMediaInfo") || EqualsIgnoringCase(name, "GetPositionInfo") ||
         EqualsIgnoringCase(name, "GetTransportInfo");
}

}  // namespace

// OnAction scans this table in order and matches names ignoring case. A listed name takes
// precedence over the generic answer from the state variables. GetMediaInfo and GetPositionInfo
// share one handler that refreshes the variables first.
const UPnPRender::DispatchEntry UPnPRender::kDispatch[] = {
    {"GetCurrentConnectionInfo", &UPnPRender::OnGetCurrentConnectionInfo},
    {"Next", &UPnPRender::OnNext},
    {"Pause", &UPnPRender::OnPause},
    {"Play", &UPnPRender::OnPlay},
    {"Previous", &UPnPRender::OnPrevious},
    {"Seek", &UPnPRender::OnSeek},
    {"Stop", &UPnPRender::OnStop},
    {"SetAVTransportURI", &UPnPRender::OnSetAVTransportURI},
    {"SetPlayMode", &UPnPRender::OnSetPlayMode},
    {"SetVolume", &UPnPRender::OnSetVolume},
    {"GetVolume", &UPnPRender::OnGetVolume},
    {"GetVolumeDBRange", &UPnPRender::OnGetVolumeDBRange},
    {"SetMute", &UPnPRender::OnSetMute},
    {"GetMediaInfo", &UPnPRender::OnGetMediaOrPositionInfo},
    {"GetPositionInfo", &UPnPRender::OnGetMediaOrPositionInfo},
};

// The checks run in a fixed order: instance ID, then tracing, then the allowed_ gate, then
// dispatch. Because of this order, a revoked renderer still answers a wrong instance with that
// service's own error rather than "Non-allowed use".
Result UPnPRender::OnAction(sdk::Action& action) {
  const std::string& name = action.GetActionName();
  const std::string& serviceType = action.GetServiceType();

  // ConnectionManager actions skip this check; OnGetCurrentConnectionInfo checks its ConnectionID
  // itself.
  if (EqualsIgnoringCase(serviceType, kAVTransportType) && !HasInstanceIdZero(action)) {
    action.SetError(sdk::kAVTransportInvalidInstanceId);
    return Result::kFailure;
  }
  if (EqualsIgnoringCase(serviceType, kRenderingControlType) && !HasInstanceIdZero(action)) {
    action.SetError(sdk::kRenderingControlInvalidInstanceId);
    return Result::kFailure;
  }
  if (!IsPolledQuery(name)) {
    base::TraceF("UPnPRender::OnAction(server type(%s), action(%s)", serviceType, name);
  }

  // While not allowed, every action fails with "Non-allowed use". SetAVTransportURI and Play also
  // set DRMState to DEVICE_REVOCATION, which OnPlay sets back to OK once allowed. If the
  // AVTransport service is missing, the result is kNoSuchItem and no error is set.
  if (!allowed_) {
    base::TraceF("UPnPRender::OnAction(can not connected and %s)", name);
    if (EqualsIgnoringCase(name, "SetAVTransportURI") || EqualsIgnoringCase(name, "Play")) {
      std::shared_ptr<sdk::Service> avTransport = FindServiceByType(kAVTransportType);
      if (!avTransport) {
        return Result::kNoSuchItem;
      }
      avTransport->SetStateVariable("DRMState", "DEVICE_REVOCATION");
    }
    action.SetError(sdk::kNonAllowedUse);
    return Result::kPermissionDenied;
  }

  // The first case-insensitive match among the 15 entries calls that member handler on this
  // object.
  for (const DispatchEntry& entry : kDispatch) {
    if (EqualsIgnoringCase(name, entry.action)) {
      return (this->*entry.handler)(action);
    }
  }
  // Any unlisted action, GetTransportInfo for example, is answered from the current state variable
  // values.
  return OnStateVariableQuery(action);
}

// Copies the service's state variables into the action's out arguments. Any failure is reported to
// the controller as "no such action".
Result UPnPRender::OnStateVariableQuery(sdk::Action& action) {
  if (action.SetArgumentsOutFromStateVariable() != Result::kSuccess) {
    action.SetError(sdk::kNoSuchAction);
    return Result::kFailure;
  }
  return Result::kSuccess;
}

// Next and Previous are both refused with kNotImplemented.
Result UPnPRender::OnNext(sdk::Action&) {
  return Result::kNotImplemented;
}

Result UPnPRender::OnPrevious(sdk::Action&) {
  return Result::kNotImplemented;
}

// With no delegate, or when the player is already paused, the result is kCancelled and the player
// is not called. transportState_ is not touched here; it changes only through the player's own
// report.
Result UPnPRender::OnPause(sdk::Action&) {
  UPnPRenderDelegate* delegate = delegate_;
  if (!delegate || delegate->IsPaused()) {
    return Result::kCancelled;
  }
  delegate->Pause();
  return Result::kSuccess;
}

// Moves the transport state through NextTransportState with kPlayAccepted, republishes the stored
// URI and clears the next URI. The player is asked to play only after lock_ is released.
Result UPnPRender::OnPlay(sdk::Action&) {
  UPnPRenderDelegate* delegate = delegate_;
  if (!delegate) {
    return Result::kCancelled;
  }
  // If the AVTransport service is missing, the result is kNoSuchItem before any state changes, and
  // the player is not asked to play.
  std::shared_ptr<sdk::Service> avTransport = FindServiceByType(kAVTransportType);
  if (!avTransport) {
    return Result::kNoSuchItem;
  }
  {
    // Under lock_ so that a player report arriving meanwhile cannot leave transportState_ and
    // "TransportState" disagreeing. The delegate is called outside: the player may report back
    // from inside Play().
    std::scoped_lock lock(lock_);
    SetTransportStateLocked(NextTransportState(TransportEvent::kPlayAccepted));
    avTransport->SetStateVariable("TransportStatus", "OK");
    avTransport->SetStateVariable("TransportPlaySpeed", "1");
    avTransport->SetStateVariable("AVTransportURI", currentUri_);
    avTransport->SetStateVariable("AVTransportURIMetaData", currentUriMetaData_);
    avTransport->SetStateVariable("NextAVTransportURI", "");
    avTransport->SetStateVariable("NextAVTransportURIMetaData", "");
    avTransport->SetStateVariable("DRMState", "OK");
  }
  delegate->Play();
  return Result::kSuccess;
}

// Seeking needs a player that is playing or paused. A missing delegate gives kNotImplemented and a
// stopped player gives kInvalidState, both before any argument is read.
Result UPnPRender::OnSeek(sdk::Action& action) {
  UPnPRenderDelegate* delegate = delegate_;
  if (!delegate) {
    return Result::kNotImplemented;
  }
  if (!delegate->IsPlaying() && !delegate->IsPaused()) {
    return Result::kInvalidState;
  }
  std::string unit;
  std::string target;
  if (Result r = action.GetArgumentValue("Unit", unit); r != Result::kSuccess) {
    return r;
  }
  if (Result r = action.GetArgumentValue("Target", target); r != Result::kSuccess) {
    return r;
  }
  // Only the exact spelling seeks; "TRACK_NR" and other spellings succeed without effect.
  if (unit == "REL_TIME") {
    // A target beyond what a MediaTime holds saturates; the player takes it as past the end.
    uint64_t ms = base::ParseTimeString(target);
    // The parsed value is taken as milliseconds. Without the saturating cast, a uint64 above the
    // int64 maximum would turn negative.
    delegate->Seek(base::MediaTimeFromMilliseconds(base::SaturatedCast<int64_t>(ms)));
  }
  return Result::kSuccess;
}

// Stop succeeds even without a delegate. Like Pause, it leaves transportState_ to the player's
// report.
Result UPnPRender::OnStop(sdk::Action&) {
  if (UPnPRenderDelegate* delegate = delegate_) {
    delegate->Stop();
  }
  return Result::kSuccess;
}

// Both arguments must be present. If either is missing, the stack's Result is returned as it is
// and nothing is stored.
Result UPnPRender::OnSetAVTransportURI(sdk::Action& action) {
  std::string uri;
  std::string metadata;
  if (Result r = action.GetArgumentValue("CurrentURI", uri); r != Result::kSuccess) {
    return r;
  }
  if (Result r = action.GetArgumentValue("CurrentURIMetaData", metadata); r != Result::kSuccess) {
    return r;
  }
  // idle_ becomes false even if no delegate takes the URI.
  idle_ = false;
  {
    // Stored under lock_ because OnPlay and RefreshPositionInfo read these fields under the same
    // lock, from action threads that may run at once.
    std::scoped_lock lock(lock_);
    currentUri_ = uri;
    currentUriMetaData_ = metadata;
  }
  // The transport state stays as it is until the player reports.
  if (UPnPRenderDelegate* delegate = delegate_) {
    // The delegate's boolean answer is ignored; the stored URI and the success result stand either
    // way.
    delegate->SetUri(uri, metadata);
  }
  return Result::kSuccess;
}

Result UPnPRender::OnSetPlayMode(sdk::Action&) {
  // Only NORMAL is supported; "CurrentPlayMode" stays as it is.
  return Result::kSuccess;
}

// Both queries are answered from the AVTransport state variables, so those variables are refreshed
// from the player first.
Result UPnPRender::OnGetMediaOrPositionInfo(sdk::Action& action) {
  RefreshPositionInfo();
  return OnStateVariableQuery(action);
}

// Without a delegate, or with a stopped player, hasMedia stays false and ComputeRefresh blanks
// times and URIs while leaving TransportState as it is.
void UPnPRender::RefreshPositionInfo() {
  RefreshInput input;
  // The player is asked before lock_ is taken: a player reporting its state while holding its own
  // lock must never wait for lock_ while this thread waits for the player.
  if (UPnPRenderDelegate* delegate = delegate_) {
    if (delegate->IsPlaying() || delegate->IsPaused()) {
      input.hasMedia = true;
      input.duration = delegate->GetDuration();
      input.position = delegate->GetPosition();
    }
  }
  // The state and URI are copied and the variables written while lock_ is held, so a concurrent
  // OnPlay cannot interleave its writes with these.
  std::scoped_lock lock(lock_);
  std::shared_ptr<sdk::Service> avTransport = FindServiceByType(kAVTransportType);
  if (!avTransport) {
    return;
  }
  input.transportState = transportState_;
  input.uri = currentUri_;
  input.metadata = currentUriMetaData_;
  // The writes are applied in the order ComputeRefresh lists them.
  for (const auto& [name, value] : ComputeRefresh(input)) {
    avTransport->SetStateVariable(name, value);
  }
}

}  // namespace upnp
