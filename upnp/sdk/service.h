#ifndef UPNP_SDK_SERVICE_H_
#define UPNP_SDK_SERVICE_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/task_runner.h"
#include "upnp/sdk/result.h"
#include "upnp/sdk/scpd.h"

namespace upnp::sdk {

class DeviceHost;
class ServiceEventing;

// One UPnP service of a device host: its identity, its SCPD text and the state-variable table
// built from it, with the eventing rules controllers expect:
// - a variable with sendEvents="yes" is evented directly, at most once per its rate (0 = on the
//   next event pass);
// - a variable with sendEvents="no" whose name does not start with "A_ARG_TYPE_" is evented
//   indirectly, inside "LastChange" (when the service has a LastChange namespace and a
//   "LastChange" variable), unless SetIndirectEventing(name, false) excluded it;
// - a subscriber's initial event carries every directly evented variable, and a LastChange built
//   from all indirectly evented variables in SCPD order.
//
// Created by the owning DeviceHost's SetupServices() and handed to DeviceHost::AddService(); the
// stack drops it when it stops the device (a restart builds fresh services). Shared because task
// threads that are still answering an action may outlive that.
//
// Threads: every method may be called from any thread. The table changes at once under lock_ (a
// read right after a write sees it); event notifications are marshalled to the UPnP thread.
class Service : public std::enable_shared_from_this<Service> {
 public:
  // Default URLs, relative to the description: "<name>/<uuid>/scpd.xml", ".../control.xml" and
  // ".../event.xml". `lastChangeNamespace` is null for a service without LastChange. `device`
  // is only read here (its UUID).
  Service(const DeviceHost* device,
          std::string serviceType,
          std::string serviceId,
          std::string name,
          std::optional<std::string> lastChangeNamespace = std::nullopt);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Parses `scpd` and builds the variable table (every value ""; SCPD defaults are not applied).
  // kFailure when the text is not a usable SCPD. Call once, before DeviceHost::AddService().
  Result SetSCPDXML(std::string_view scpd);

  // Overrides the event subscription URL (relative to the description, or an absolute path; a
  // full http URL keeps only its path). Call before DeviceHost::AddService().
  void SetEventSubURL(std::string_view url);

  const std::string& GetServiceType() const { return serviceType_; }
  const std::string& GetServiceID() const { return serviceId_; }
  const std::string& GetServiceName() const { return name_; }
  // Published forms: absolute paths starting with "/".
  std::string GetSCPDURL() const;
  std::string GetControlURL() const;
  std::string GetEventSubURL() const;
  // The SCPD text as given; empty before SetSCPDXML().
  const std::string& GetSCPDXML() const { return scpdText_; }
  // Null before SetSCPDXML().
  const Scpd* GetScpd() const { return scpd_ ? &*scpd_ : nullptr; }

  // Names compare ignoring ASCII case.
  // An unchanged value succeeds without an event. A value outside the variable's allowed list
  // fails with kInvalidParameters and keeps the old one; an unknown name gives kNoSuchItem.
  Result SetStateVariable(std::string_view name, std::string_view value);
  Result GetStateVariableValue(std::string_view name, std::string& value) const;
  // Minimum spacing of a directly evented variable's notifications (LastChange: 200 ms for a
  // renderer). kInvalidParameters for a variable that is not sendEvents="yes".
  Result SetStateVariableRate(std::string_view name, base::TimeDelta rate);
  // An attribute written before "val" in LastChange only, e.g. Channel="Master"; attributes keep
  // their insertion order.
  Result SetStateVariableExtraAttribute(std::string_view name,
                                        std::string_view attribute,
                                        std::string_view value);
  // Whether an indirectly evented variable appears in LastChange (default true).
  Result SetIndirectEventing(std::string_view name, bool enabled);

 private:
  friend class ServiceEventing;

  struct Variable {
    const ScpdStateVariable* desc = nullptr;  // Points into scpd_.
    std::string value;
    std::vector<std::pair<std::string, std::string>> extraAttributes;
    bool indirect = false;  // Goes into LastChange.
    base::TimeDelta rate{0};
    std::optional<base::TimeTicks> lastPublish;
    bool changed = false;  // A direct variable waiting for its notification.
  };

  Variable* FindVariable(std::string_view name);
  const Variable* FindVariable(std::string_view name) const;
  // Called with lock_ held after a value changed.
  void OnValueChangedLocked(Variable& variable);

  const std::string serviceType_;
  const std::string serviceId_;
  const std::string name_;
  const std::optional<std::string> lastChangeNamespace_;
  const std::string deviceUuid_;

  // Written before the service is added (owner thread), read-only afterwards.
  std::string scpdText_;
  std::optional<Scpd> scpd_;
  std::string scpdUrl_;
  std::string controlUrl_;
  std::string eventSubUrl_;

  mutable std::mutex lock_;
  // Guarded by lock_.
  std::vector<Variable> variables_;      // In SCPD order.
  std::vector<size_t> lastChangeOrder_;  // Indices of changed indirect variables, by first change.
  bool tracking_ = false;                // Set by the first subscription.
  std::shared_ptr<ServiceEventing> eventing_;  // Set while the device is published.
};

}  // namespace upnp::sdk

#endif  // UPNP_SDK_SERVICE_H_
