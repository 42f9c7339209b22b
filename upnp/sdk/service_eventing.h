#ifndef UPNP_SDK_SERVICE_EVENTING_H_
#define UPNP_SDK_SERVICE_EVENTING_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/task_runner.h"

typedef struct _GUPnPService GUPnPService;

namespace upnp::sdk {

class Service;

// The UPnP-thread side of a published Service's eventing: moderated notifications to every
// interface's GUPnPService, and the values of a new subscriber's initial event.
//
// Created on the owner thread when the device is published and attached to the Service; detached
// when the device stops. ScheduleLocked() is called from any thread with the Service's lock held;
// everything else runs on the UPnP thread.
class ServiceEventing : public std::enable_shared_from_this<ServiceEventing> {
 public:
  // `clock` (default: the real one) times the moderation; tests pass their fake clock.
  ServiceEventing(std::weak_ptr<Service> service,
                  base::TaskRunnerRef upnpRunner,
                  const base::Clock* clock = nullptr);
  ~ServiceEventing();
  ServiceEventing(const ServiceEventing&) = delete;
  ServiceEventing& operator=(const ServiceEventing&) = delete;

  static void Attach(Service& service, std::shared_ptr<ServiceEventing> eventing);
  static void Detach(Service& service);

  // UPnP thread. One GUPnPService per interface; not owned (the publisher holds the refs and
  // removes them before dropping them).
  void AddBinding(GUPnPService* service);
  void RemoveBinding(GUPnPService* service);

  // UPnP thread: the value of `name` for a new subscriber's initial event (a LastChange built
  // from every indirectly evented variable). Starts change tracking. False to leave it out.
  bool QueryInitialValue(const std::string& name, std::string& value);

  // Any thread, with the Service's lock held: makes sure an event pass is due.
  void ScheduleLocked();

  // Sees each pass's (name, value) list before it goes to the bindings. UPnP thread.
  using PublishObserver =
      std::function<void(const std::vector<std::pair<std::string, std::string>>&)>;
  void SetPublishObserverForTesting(PublishObserver observer) { observer_ = std::move(observer); }

 private:
  void RunPass();  // UPnP thread.

  const std::weak_ptr<Service> service_;
  const base::TaskRunnerRef upnpRunner_;
  const base::Clock* const clock_;
  PublishObserver observer_;
  bool passScheduled_ = false;           // Guarded by the Service's lock.
  std::vector<GUPnPService*> bindings_;  // UPnP thread only.
};

// LastChange's value: <Event xmlns="NS"><InstanceID val="0"><Var a="b" val="v"/>...</InstanceID>
// </Event> (one line, no XML declaration).
struct LastChangeEntry {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string value;
};
std::string ComposeLastChange(const std::string& xmlNamespace,
                              const std::vector<LastChangeEntry>& entries);

}  // namespace upnp::sdk

#endif  // UPNP_SDK_SERVICE_EVENTING_H_
