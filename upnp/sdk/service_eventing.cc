/*
 * Delivers a published Service's changes on the UPnP thread. ScheduleLocked posts at most one
 * pass; RunPass then, under the Service's lock, takes every changed variable its rate allows,
 * rebuilds LastChange from the queued indirect variables, and re-posts itself for those still
 * waiting, before sending the collected values to each GUPnPService binding with the lock
 * released. QueryInitialValue answers new subscribers and switches change tracking on.
 */
#include "upnp/sdk/service_eventing.h"

#include <libgupnp/gupnp.h>

#include <algorithm>
#include <optional>

#include "base/check.h"
#include "upnp/sdk/gobject_ref.h"
#include "upnp/sdk/service.h"
#include "upnp/sdk/xml_util.h"

namespace upnp::sdk {

namespace {

constexpr std::string_view kLastChange = "LastChange";

}  // namespace

// Names and attribute keys are copied unescaped while values are attribute-escaped; an entry
// {"Volume", {{"Channel", "Master"}}, "100"} becomes <Volume Channel="Master" val="100"/>, and
// InstanceID is always 0.
std::string ComposeLastChange(const std::string& xmlNamespace,
                              const std::vector<LastChangeEntry>& entries) {
  std::string out = "<Event xmlns=\"";
  AppendXmlEscaped(out, xmlNamespace, XmlEscape::kAttribute);
  out += "\"><InstanceID val=\"0\">";
  for (const LastChangeEntry& e : entries) {
    out += '<';
    out += e.name;
    for (const auto& [key, value] : e.attributes) {
      out += ' ';
      out += key;
      out += "=\"";
      AppendXmlEscaped(out, value, XmlEscape::kAttribute);
      out += '"';
    }
    out += " val=\"";
    AppendXmlEscaped(out, e.value, XmlEscape::kAttribute);
    out += "\"/>";
  }
  out += "</InstanceID></Event>";
  return out;
}

ServiceEventing::ServiceEventing(std::weak_ptr<Service> service,
                                 base::TaskRunnerRef upnpRunner,
                                 const base::Clock* clock)
    : service_(std::move(service)),
      upnpRunner_(std::move(upnpRunner)),
      clock_(clock ? clock : base::RealClock()) {}

ServiceEventing::~ServiceEventing() = default;

void ServiceEventing::Attach(Service& service, std::shared_ptr<ServiceEventing> eventing) {
  std::scoped_lock lock(service.lock_);
  service.eventing_ = std::move(eventing);
}

void ServiceEventing::Detach(Service& service) {
  // old is declared before the lock, so it is destroyed after the lock is released and the
  // ServiceEventing's last reference can go without lock_ held.
  std::shared_ptr<ServiceEventing> old;
  std::scoped_lock lock(service.lock_);
  old.swap(service.eventing_);
  // Clearing tracking_ stops queueing until a later subscription asks for initial values again.
  service.tracking_ = false;
}

void ServiceEventing::AddBinding(GUPnPService* service) {
  ZM_DCHECK(upnpRunner_->BelongsToCurrentThread());
  bindings_.push_back(service);
}

void ServiceEventing::RemoveBinding(GUPnPService* service) {
  ZM_DCHECK(upnpRunner_->BelongsToCurrentThread());
  bindings_.erase(std::remove(bindings_.begin(), bindings_.end(), service), bindings_.end());
}

bool ServiceEventing::QueryInitialValue(const std::string& name, std::string& value) {
  ZM_DCHECK(upnpRunner_->BelongsToCurrentThread());
  std::shared_ptr<Service> service = service_.lock();
  if (!service) {
    return false;
  }
  std::scoped_lock lock(service->lock_);
  // Tracking starts even when the name is unknown.
  service->tracking_ = true;
  Service::Variable* v = service->FindVariable(name);
  if (!v) {
    return false;
  }
  // The initial LastChange is built from all indirect variables, not from lastChangeOrder_, and
  // leaves that queue untouched.
  if (service->lastChangeNamespace_ && EqualsIgnoringCase(v->desc->name, kLastChange)) {
    // A full picture for the new subscriber: every indirect variable, in SCPD order.
    std::vector<LastChangeEntry> entries;
    for (const Service::Variable& each : service->variables_) {
      if (each.indirect) {
        entries.push_back({each.desc->name, each.extraAttributes, each.value});
      }
    }
    value = ComposeLastChange(*service->lastChangeNamespace_, entries);
    return true;
  }
  value = v->value;
  return true;
}

void ServiceEventing::ScheduleLocked() {
  // passScheduled_ is read under the caller's Service lock, so concurrent writers post one pass
  // between them.
  if (passScheduled_) {
    return;
  }
  passScheduled_ = true;
  // The task holds a weak reference, so a ServiceEventing dropped before it runs is not revived.
  upnpRunner_->PostTask(FROM_HERE("ServiceEventing::ScheduleLocked"), [weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      self->RunPass();
    }
  });
}

void ServiceEventing::RunPass() {
  ZM_DCHECK(upnpRunner_->BelongsToCurrentThread());
  std::shared_ptr<Service> service = service_.lock();
  if (!service) {
    return;
  }
  std::vector<std::pair<std::string, std::string>> properties;
  {
    std::scoped_lock lock(service->lock_);
    // Cleared first so changes made after this point schedule a new pass.
    passScheduled_ = false;
    // After Detach or a newer Attach this object is stale and publishes nothing.
    if (service->eventing_.get() != this) {
      return;
    }
    const base::TimeTicks now = clock_->Now();
    std::optional<base::TimeTicks> nextDue;
    for (Service::Variable& v : service->variables_) {
      if (!v.changed) {
        continue;
      }
      // A variable never published is due now; otherwise at lastPublish + rate, e.g. published at
      // 0 ms with rate 200 ms and changed at 100 ms, it waits until 200 ms.
      const base::TimeTicks due = v.lastPublish ? *v.lastPublish + v.rate : now;
      if (due > now) {
        nextDue = nextDue ? std::min(*nextDue, due) : due;
        continue;
      }
      v.changed = false;
      v.lastPublish = now;
      // With an empty queue LastChange goes out with its stored value.
      if (service->lastChangeNamespace_ && EqualsIgnoringCase(v.desc->name, kLastChange) &&
          !service->lastChangeOrder_.empty()) {
        std::vector<LastChangeEntry> entries;
        for (size_t index : service->lastChangeOrder_) {
          const Service::Variable& each = service->variables_[index];
          entries.push_back({each.desc->name, each.extraAttributes, each.value});
        }
        service->lastChangeOrder_.clear();
        v.value = ComposeLastChange(*service->lastChangeNamespace_, entries);
      }
      properties.emplace_back(v.desc->name, v.value);
    }
    if (nextDue) {
      passScheduled_ = true;
      // Rounding up keeps the next pass from firing before the earliest due time; a negative delay
      // is clamped to zero.
      const auto delay = std::chrono::ceil<base::TimeDelta>(*nextDue - clock_->Now());
      upnpRunner_->PostDelayedTask(
          FROM_HERE("ServiceEventing::RunPass"),
          [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
              self->RunPass();
            }
          },
          std::max(delay, base::TimeDelta(0)));
    }
  }
  if (properties.empty()) {
    return;
  }
  // The observer sees the list before the bindings, still outside the lock.
  if (observer_) {
    observer_(properties);
  }
  // Everything due in one pass shares one NOTIFY per subscriber.
  for (GUPnPService* binding : bindings_) {
    gupnp_service_freeze_notify(binding);
    for (const auto& [name, value] : properties) {
      StringGValue gvalue(value.c_str());
      gupnp_service_notify_value(binding, name.c_str(), gvalue.get());
    }
    gupnp_service_thaw_notify(binding);
  }
}

}  // namespace upnp::sdk
