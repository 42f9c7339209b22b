/*
 * Keeps a service's state-variable table in step with its parsed SCPD and turns value writes into
 * pending events. Each write takes lock_, looks the variable up ignoring case, checks it with
 * IsAllowedValue and hands it to OnValueChangedLocked, which flags direct variables or queues
 * indirect ones for LastChange and asks the attached ServiceEventing for a pass. Table entries
 * point into scpd_, so replacing scpd_ requires rebuilding the table, as SetSCPDXML does.
 */
#include "upnp/sdk/service.h"

#include "upnp/sdk/device_host.h"
#include "upnp/sdk/service_eventing.h"

namespace upnp::sdk {

namespace {

constexpr std::string_view kLastChange = "LastChange";

// The published form of a URL stored relative to the description at "/": "/<path>[?query]".
std::string PublishedUrl(const std::string& url) {
  std::string_view u = url;
  if (u.substr(0, 7) == "http://" || u.substr(0, 8) == "https://") {
    const size_t hostStart = u.find("//") + 2;
    const size_t pathStart = u.find('/', hostStart);
    return pathStart == std::string_view::npos ? "/" : std::string(u.substr(pathStart));
  }
  if (!u.empty() && u.front() == '/') {
    return url;
  }
  return "/" + url;
}

}  // namespace

// The URL members rely on name_ and deviceUuid_ being declared, and so initialised, before them;
// with a null device the UUID is empty, so a service named "T" gets "T//scpd.xml".
Service::Service(const DeviceHost* device,
                 std::string serviceType,
                 std::string serviceId,
                 std::string name,
                 std::optional<std::string> lastChangeNamespace)
    : serviceType_(std::move(serviceType)),
      serviceId_(std::move(serviceId)),
      name_(std::move(name)),
      lastChangeNamespace_(std::move(lastChangeNamespace)),
      deviceUuid_(device ? device->GetUUID() : std::string()),
      scpdUrl_(name_ + "/" + deviceUuid_ + "/scpd.xml"),
      controlUrl_(name_ + "/" + deviceUuid_ + "/control.xml"),
      eventSubUrl_(name_ + "/" + deviceUuid_ + "/event.xml") {}

Service::~Service() = default;

Result Service::SetSCPDXML(std::string_view scpd) {
  // Parsing first means refused text leaves the previous SCPD and table in place.
  std::optional<Scpd> parsed = ParseScpd(scpd);
  if (!parsed) {
    return Result::kFailure;
  }
  scpdText_ = std::string(scpd);
  scpd_ = std::move(parsed);
  std::scoped_lock lock(lock_);
  variables_.clear();
  // Indices left in lastChangeOrder_ would point into the discarded table.
  lastChangeOrder_.clear();
  for (const ScpdStateVariable& desc : scpd_->stateVariables) {
    Variable v;
    v.desc = &desc;
    // rfind at position 0 only matches at the start, so this is a prefix test: indirect means not
    // evented and not an A_ARG_TYPE_ name.
    v.indirect = !desc.sendEvents && desc.name.rfind("A_ARG_TYPE_", 0) != 0;
    variables_.push_back(std::move(v));
  }
  return Result::kSuccess;
}

void Service::SetEventSubURL(std::string_view url) {
  eventSubUrl_ = std::string(url);
}

std::string Service::GetSCPDURL() const {
  return PublishedUrl(scpdUrl_);
}

std::string Service::GetControlURL() const {
  return PublishedUrl(controlUrl_);
}

std::string Service::GetEventSubURL() const {
  return PublishedUrl(eventSubUrl_);
}

Service::Variable* Service::FindVariable(std::string_view name) {
  for (Variable& v : variables_) {
    if (EqualsIgnoringCase(v.desc->name, name)) {
      return &v;
    }
  }
  return nullptr;
}

const Service::Variable* Service::FindVariable(std::string_view name) const {
  // Reuses the non-const search, which does not modify the table.
  return const_cast<Service*>(this)->FindVariable(name);
}

Result Service::SetStateVariable(std::string_view name, std::string_view value) {
  std::scoped_lock lock(lock_);
  Variable* v = FindVariable(name);
  if (!v) {
    return Result::kNoSuchItem;
  }
  // Exact byte comparison: writing "playing" over "PLAYING" counts as a change.
  if (v->value == value) {
    return Result::kSuccess;
  }
  // A rejected value leaves the old one in place and raises no event.
  if (!IsAllowedValue(*v->desc, value)) {
    return Result::kInvalidParameters;
  }
  v->value = std::string(value);
  OnValueChangedLocked(*v);
  return Result::kSuccess;
}

Result Service::GetStateVariableValue(std::string_view name, std::string& value) const {
  std::scoped_lock lock(lock_);
  const Variable* v = FindVariable(name);
  if (!v) {
    return Result::kNoSuchItem;
  }
  value = v->value;
  return Result::kSuccess;
}

Result Service::SetStateVariableRate(std::string_view name, base::TimeDelta rate) {
  std::scoped_lock lock(lock_);
  Variable* v = FindVariable(name);
  if (!v) {
    return Result::kNoSuchItem;
  }
  if (!v->desc->sendEvents) {
    return Result::kInvalidParameters;
  }
  v->rate = rate;
  return Result::kSuccess;
}

Result Service::SetStateVariableExtraAttribute(std::string_view name,
                                               std::string_view attribute,
                                               std::string_view value) {
  std::scoped_lock lock(lock_);
  Variable* v = FindVariable(name);
  if (!v) {
    return Result::kNoSuchItem;
  }
  // An existing key is overwritten in place, keeping its position in LastChange; a new key goes
  // last.
  for (auto& [key, current] : v->extraAttributes) {
    if (key == attribute) {
      current = std::string(value);
      return Result::kSuccess;
    }
  }
  v->extraAttributes.emplace_back(attribute, value);
  return Result::kSuccess;
}

Result Service::SetIndirectEventing(std::string_view name, bool enabled) {
  std::scoped_lock lock(lock_);
  Variable* v = FindVariable(name);
  if (!v) {
    return Result::kNoSuchItem;
  }
  if (v->desc->sendEvents) {
    return Result::kInvalidParameters;
  }
  // A_ARG_TYPE_ variables can never be switched into LastChange.
  v->indirect = enabled && v->desc->name.rfind("A_ARG_TYPE_", 0) != 0;
  return Result::kSuccess;
}

void Service::OnValueChangedLocked(Variable& variable) {
  // Changes before the first subscription are not queued: the initial event carries them.
  if (!tracking_ || !eventing_) {
    return;
  }
  if (variable.desc->sendEvents) {
    variable.changed = true;
  } else if (variable.indirect && lastChangeNamespace_) {
    Variable* lastChange = FindVariable(kLastChange);
    // Without an evented LastChange variable there is nowhere to report the change, so no pass is
    // scheduled.
    if (!lastChange || !lastChange->desc->sendEvents) {
      return;
    }
    // Pointer difference gives the variable's table index; the scan keeps only its first change,
    // so Volume, TransportState, Volume queues [Volume, TransportState].
    const size_t index = static_cast<size_t>(&variable - variables_.data());
    bool queued = false;
    for (size_t i : lastChangeOrder_) {
      queued = queued || i == index;
    }
    if (!queued) {
      lastChangeOrder_.push_back(index);
    }
    lastChange->changed = true;
  } else {
    return;
  }
  eventing_->ScheduleLocked();
}

}  // namespace upnp::sdk
