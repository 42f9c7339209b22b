/*
 * Implements the MediaRenderer device host. SetupServices builds the three services from the
 * kServices table, giving each its SCPD, event URL, LastChange rate and initial state variables,
 * and resets the tracked transport state. Start and Stop add the device to the UPnP stack or
 * remove it, and a stopped device stays retired. Player events and Revoke update transportState_
 * and the matching state variables under lock_. The "/thumb" handler answers GET requests.
 */
#include "upnp/upnp_render.h"

#include <memory>
#include <optional>

#include "base/thread_checker.h"
#include "base/trace.h"
#include "upnp/sdk/service.h"
#include "upnp/sdk/upnp_stack.h"
#include "upnp/upnp_render_description.h"
#include "upnp/upnp_render_scpd.h"

namespace upnp {

namespace {

// Passed as the LastChange rate for each service in SetupServices.
constexpr base::TimeDelta kLastChangeRate{200};

// Seeds every AVTransport variable, so a query or subscription before any player event sees
// defined values. TransportState starts at NO_MEDIA_PRESENT, matching transportState_ after
// SetupServices.
void SetAVTransportInitialValues(sdk::Service& s) {
  s.SetStateVariable("A_ARG_TYPE_InstanceID", "0");
  s.SetStateVariable("CurrentTransportActions", "Play,Pause,Stop,Seek,Next,Previous");
  s.SetStateVariable("PossiblePlaybackStorageMedia", "NONE,NETWORK,HDD,CD-DA,UNKNOWN");
  s.SetStateVariable("PossibleRecordStorageMedia", "NOT_IMPLEMENTED");
  s.SetStateVariable("PossibleRecordQualityModes", "NOT_IMPLEMENTED");
  s.SetStateVariable("NumberOfTracks", "0");
  s.SetStateVariable("CurrentMediaDuration", "00:00:00");
  s.SetStateVariable("AVTransportURI", "");
  s.SetStateVariable("AVTransportURIMetaData", "");
  s.SetStateVariable("NextAVTransportURI", "NOT_IMPLEMENTED");
  s.SetStateVariable("NextAVTransportURIMetaData", "NOT_IMPLEMENTED");
  s.SetStateVariable("PlaybackStorageMedium", "NONE");
  s.SetStateVariable("RecordStorageMedium", "NOT_IMPLEMENTED");
  s.SetStateVariable("RecordMediumWriteStatus", "NOT_IMPLEMENTED");
  s.SetStateVariable("CurrentTrack", "0");
  s.SetStateVariable("CurrentTrackDuration", "00:00:00");
  s.SetStateVariable("CurrentTrackMetaData", "");
  s.SetStateVariable("CurrentTrackURI", "");
  s.SetStateVariable("RelativeTimePosition", "00:00:00");
  s.SetStateVariable("AbsoluteTimePosition", "00:00:00");
  s.SetStateVariable("RelativeCounterPosition", "2147483647");
  s.SetStateVariable("AbsoluteCounterPosition", "2147483647");
  // Positions change every second; controllers poll them instead.
  for (const char* name : {"RelativeTimePosition", "AbsoluteTimePosition",
                           "RelativeCounterPosition", "AbsoluteCounterPosition"}) {
    s.SetIndirectEventing(name, false);
  }
  s.SetStateVariable("TransportState", TransportStateName(TransportState::kNoMediaPresent));
  s.SetStateVariable("TransportStatus", "OK");
  s.SetStateVariable("TransportPlaySpeed", "1");
  s.SetStateVariable("CurrentPlayMode", "NORMAL");
  s.SetStateVariable("CurrentRecordQualityMode", "NOT_IMPLEMENTED");
}

void SetConnectionManagerInitialValues(sdk::Service& s) {
  s.SetStateVariable("CurrentConnectionIDs", "0");
  s.SetStateVariable("SinkProtocolInfo", SinkProtocolInfo());
  s.SetStateVariable("SourceProtocolInfo", "");
}

// Each per-channel variable is tagged with Channel="Master", the only channel set here.
void SetRenderingControlInitialValues(sdk::Service& s) {
  const struct {
    const char* name;
    const char* value;
  } kChannelVariables[] = {{"Mute", "0"}, {"Volume", "100"}, {"VolumeDB", "0"}};
  for (const auto& v : kChannelVariables) {
    s.SetStateVariable(v.name, v.value);
    s.SetStateVariableExtraAttribute(v.name, "Channel", "Master");
  }
  s.SetStateVariable("PresetNameList", "FactoryDefaults");
}

// One row per service; SetupServices creates them in table order.
struct ServiceSetup {
  const char* type;
  const char* id;
  const char* name;
  const char* lastChangeNamespace;  // Null: no LastChange.
  const char* eventSubUrl;
  // Returns the SCPD text handed to SetSCPDXML.
  std::string_view (*scpd)();
  void (*setInitialValues)(sdk::Service& service);
};

// All three event URLs sit under "AVTransport/": controllers in the field subscribe there.
constexpr ServiceSetup kServices[] = {
    {kAVTransportType, "urn:upnp-org:serviceId:AVTransport", "AVTransport",
     "urn:schemas-upnp-org:metadata-1-0/AVT/", "AVTransport/AVTransport/event.xml",
     &AVTransportScpd, &SetAVTransportInitialValues},
    {kConnectionManagerType, "urn:upnp-org:serviceId:ConnectionManager", "ConnectionManager",
     nullptr, "AVTransport/ConnectionManager/event.xml", &ConnectionManagerScpd,
     &SetConnectionManagerInitialValues},
    {kRenderingControlType, "urn:upnp-org:serviceId:RenderingControl", "RenderingControl",
     "urn:schemas-upnp-org:metadata-1-0/RCS/", "AVTransport/RenderingControl/event.xml",
     &RenderingControlScpd, &SetRenderingControlInitialValues},
};

}  // namespace

UPnPRender::UPnPRender() : sdk::DeviceHost(MakeRenderDescription()) {}

UPnPRender::~UPnPRender() = default;

void UPnPRender::Start(sdk::UPnPStack* upnp) {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  if (!upnp || started_ || retired_) {
    return;
  }
  // weak_from_this() locks only when the device is already owned by a shared_ptr; the stack keeps
  // the returned reference.
  std::shared_ptr<sdk::DeviceHost> self = weak_from_this().lock();
  if (!self) {
    return;  // Not held by a shared_ptr: nothing can keep the device alive while published.
  }
  // started_ is set whatever AddDevice returns.
  upnp->AddDevice(std::move(self));
  started_ = true;
}

void UPnPRender::Stop(sdk::UPnPStack* upnp) {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  if (!upnp || !started_ || retired_) {
    return;
  }
  // If no shared_ptr owns the device any more, the removal is skipped, but the device still
  // becomes retired.
  if (std::shared_ptr<sdk::DeviceHost> self = weak_from_this().lock()) {
    upnp->RemoveDevice(self);
  }
  started_ = false;
  // From here on Start and Stop return at once, so a device is published at most once.
  retired_ = true;
}

void UPnPRender::SetDelegate(UPnPRenderDelegate* delegate) {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  delegate_ = delegate;
}

sdk::Result UPnPRender::SetupServices() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  {
    std::scoped_lock lock(lock_);
    // Reset under lock_ because player events may write transportState_ from other threads.
    transportState_ = TransportState::kNoMediaPresent;
  }
  for (const ServiceSetup& setup : kServices) {
    // A null lastChangeNamespace becomes nullopt, which is how ConnectionManager is built without
    // LastChange.
    auto service = std::make_shared<sdk::Service>(
        this, setup.type, setup.id, setup.name,
        setup.lastChangeNamespace ? std::optional<std::string>(setup.lastChangeNamespace)
                                  : std::nullopt);
    // Any failure ends setup early. Services added before it stay registered, and the stack leaves
    // the device down.
    if (sdk::Result r = service->SetSCPDXML(setup.scpd()); r != sdk::Result::kSuccess) {
      return r;
    }
    service->SetEventSubURL(setup.eventSubUrl);
    if (sdk::Result r = AddService(service); r != sdk::Result::kSuccess) {
      return r;
    }
    // ConnectionManager has no LastChange; the call fails there and that is fine.
    service->SetStateVariableRate("LastChange", kLastChangeRate);
    setup.setInitialValues(*service);
  }
  return sdk::Result::kSuccess;
}

sdk::Result UPnPRender::ProcessHttpGetRequest(const sdk::HttpGetRequest& request,
                                              sdk::HttpGetResponse& response) {
  // Only /thumb with a non-empty path query is served; everything else gets kNoSuchItem. For
  // example, /thumb?path=a.jpg gets an empty 200 and /thumb?path=x/../y gets kFailure.
  if (request.path != "/thumb") {
    return sdk::Result::kNoSuchItem;
  }
  auto field = request.query.find("path");
  if (field == request.query.end() || field->second.empty()) {
    return sdk::Result::kNoSuchItem;
  }
  const std::string& path = field->second;
  // Any "/.." or "\.." anywhere in the path refuses the request, whichever separator is used.
  if (path.find("/..") != std::string::npos || path.find("\\..") != std::string::npos) {
    return sdk::Result::kFailure;
  }
  // No thumbnail is served yet: an empty 200.
  response.status = 200;
  response.body.clear();
  return sdk::Result::kSuccess;
}

void UPnPRender::Allow() {
  // Takes no lock and leaves the transport state and DRMState as Revoke set them.
  allowed_ = true;
  idle_ = true;
}

void UPnPRender::Revoke() {
  // Under lock_ like the other player events, so that a refresh running at the same time cannot
  // write the old transport state back.
  std::scoped_lock lock(lock_);
  allowed_ = false;
  idle_ = true;
  // kRevoked always maps to STOPPED, whatever the state before.
  transportState_ = NextTransportState(TransportEvent::kRevoked);
  SetVariable(kAVTransportType, "DRMState", "DEVICE_REVOCATION");
  SetVariable(kAVTransportType, "TransportState", std::string(TransportStateName(transportState_)));
}

void UPnPRender::OnStopped() {
  std::scoped_lock lock(lock_);
  SetTransportStateLocked(NextTransportState(TransportEvent::kPlayerStopped));
}

void UPnPRender::OnPlayStateChanged(bool paused) {
  std::scoped_lock lock(lock_);
  // paused picks PAUSED_PLAYBACK, otherwise PLAYING.
  SetTransportStateLocked(
      NextTransportState(paused ? TransportEvent::kPlayerPaused : TransportEvent::kPlayerPlaying));
}

void UPnPRender::OnVolumeChanged(int volume) {
  std::scoped_lock lock(lock_);
  // Written as a decimal, for example 35 becomes "35".
  SetVariable(kRenderingControlType, "Volume", std::to_string(volume));
}

void UPnPRender::OnMuteChanged(bool mute) {
  std::scoped_lock lock(lock_);
  // Sent as TRUE or FALSE, while SetupServices seeds Mute as "0".
  SetVariable(kRenderingControlType, "Mute", mute ? "TRUE" : "FALSE");
}

void UPnPRender::SetTransportStateLocked(TransportState state) {
  // The field and the variable change in one locked step, so readers of transportState_ and
  // subscribers see the same value.
  transportState_ = state;
  SetVariable(kAVTransportType, "TransportState", std::string(TransportStateName(state)));
}

void UPnPRender::SetVariable(const char* serviceType, const char* name, const std::string& value) {
  // A missing service, as before SetupServices has run, makes the write do nothing.
  if (std::shared_ptr<sdk::Service> service = FindServiceByType(serviceType)) {
    service->SetStateVariable(name, value);
  }
}

}  // namespace upnp
