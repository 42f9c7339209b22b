#ifndef UPNP_SDK_DEVICE_PUBLISHER_H_
#define UPNP_SDK_DEVICE_PUBLISHER_H_

#include <libgupnp/gupnp.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/task_runner.h"
#include "base/weak_ptr.h"
#include "upnp/sdk/gobject_ref.h"
#include "upnp/sdk/gupnp_service_type.h"
#include "upnp/sdk/network_interfaces.h"

namespace upnp::sdk {

class Action;
class DeviceHost;
class Service;
class ServiceEventing;
class SsdpSearchResponder;
class TaskPool;
enum class Result;
struct HttpGetResponse;

// What one start of a device publishes: fixed until the device stops. Shared by the device's
// publishers (one per interface) on the UPnP thread and read by task threads.
struct PublishedDevice {
  std::shared_ptr<DeviceHost> device;
  std::vector<std::shared_ptr<Service>> services;          // In AddService order.
  std::vector<std::shared_ptr<ServiceEventing>> eventing;  // Parallel to `services`.
  std::string descriptionXml;
};

// Stack-wide settings and helpers a publisher uses.
class DevicePublisher;
struct PublisherEnvironment {
  base::TaskRunnerRef upnpRunner;
  TaskPool* pool = nullptr;  // Outlives every publisher (the stack joins it last).
  std::string serverId;      // Server header and SSDP SERVER.
  // Runs when a publisher has announced its device.
  std::function<void(DevicePublisher*)> onReady;
};

// One device published on one interface: a GUPnPContext bound to the interface's address (HTTP
// server and SSDP client), a GUPnPRootDevice whose services are our own GUPnPService type, the
// description and SCPDs served from memory at exact paths, an SSDP resource group whose LOCATION
// is "http://<address>:<port>/", and the request guards GUPnP lacks.
//
// Lives on the UPnP thread: created, used and destroyed there. Destruction sends the byebyes.
class DevicePublisher : public ServiceSignalHandler {
 public:
  // Tries `port`, then a few random ones; on success `port` holds the one bound. Null on failure
  // with `error` set.
  static std::unique_ptr<DevicePublisher> Create(std::shared_ptr<const PublishedDevice> device,
                                                 const PublisherEnvironment& environment,
                                                 const NetworkInterface& networkInterface,
                                                 uint16_t& port,
                                                 std::string& error);
  ~DevicePublisher() override;
  DevicePublisher(const DevicePublisher&) = delete;
  DevicePublisher& operator=(const DevicePublisher&) = delete;

  const NetworkInterface& networkInterface() const { return interface_; }
  const std::string& location() const { return location_; }
  // True once every service has read its own SCPD (GUPnP needs it for initial events) and the
  // device has been announced. Until then SUBSCRIBE is answered 503.
  bool ready() const { return ready_; }

 private:
  DevicePublisher(std::shared_ptr<const PublishedDevice> device,
                  const PublisherEnvironment& environment,
                  NetworkInterface networkInterface);

  bool Publish(uint16_t port, std::string& error);
  void OnIntrospectionRequestDone();
  void ScheduleReady();
  void BecomeReady();
  static void OnSessionRequestUnqueued(SoupSession* session, SoupMessage* message, gpointer self);
  static gboolean OnReadyIdle(gpointer self);

  // ServiceSignalHandler:
  void OnActionInvoked(GUPnPService* service, GUPnPServiceAction* action) override;
  bool OnQueryVariable(GUPnPService* service, const char* name, std::string& value) override;

  // The catch-all "/" handler: description, SCPDs, then the device's own GET paths.
  static void OnHttpRequestThunk(SoupServer* server,
                                 SoupServerMessage* message,
                                 const char* path,
                                 GHashTable* query,
                                 gpointer self);
  void OnHttpRequest(SoupServerMessage* message, const char* path, GHashTable* query);
  void DispatchGet(SoupServerMessage* message, const char* path, GHashTable* query);
  void FinishGet(uint64_t id, Result result, const HttpGetResponse& response);
  void SetGetResponse(SoupServerMessage* message, Result result, const HttpGetResponse& response);
  std::chrono::microseconds QuickAnswerWait(bool idleThread) const;
  static void OnServerRequestRead(SoupServer* server, SoupServerMessage* message, gpointer self);
  static void OnServerRequestDone(SoupServer* server, SoupServerMessage* message, gpointer self);
  void FinishAction(uint64_t id, Result result, const Action& action);
  void AnswerAction(GUPnPServiceAction* gaction, Result result, const Action& action);
  int ServiceIndex(GUPnPService* service) const;
  void AssertOnUPnPThread() const;

  const std::shared_ptr<const PublishedDevice> device_;
  const PublisherEnvironment environment_;
  const NetworkInterface interface_;
  std::string location_;

  GRef<GUPnPContext> context_;
  GRef<GUPnPRootDevice> rootDevice_;
  std::vector<GRef<GUPnPService>> services_;  // Parallel to device_->services.
  GRef<GSSDPResourceGroup> ssdpGroup_;
  std::unique_ptr<SsdpSearchResponder> searchResponder_;  // Answers searches for ssdpGroup_.

  bool ready_ = false;
  size_t introspectionsDone_ = 0;
  GSource* readySource_ = nullptr;  // Idle, then timeout fallback.
  GSource* readyTimeout_ = nullptr;

  uint64_t nextRequestId_ = 1;
  int requestsInFlight_ = 0;  // Read and not yet answered (or aborted), on this server.
  std::map<uint64_t, GUPnPServiceAction*> pendingActions_;  // Answered exactly once.
  std::map<uint64_t, SoupServerMessage*> pendingGets_;      // Paused; one ref each.

  base::WeakPtrFactory<DevicePublisher> weakFactory_{this};
};

// The request guards every server gets: "Connection: close" on each response (libsoup 3.2 leaks
// the connections clients close), 413 above kMaxRequestBodyBytes, 400 for bodies that declare a
// document type, and the idle limit of upnp/sdk/idle_connection_timeout.h. UPnP thread.
void InstallRequestGuards(SoupServer* server);

}  // namespace upnp::sdk

#endif  // UPNP_SDK_DEVICE_PUBLISHER_H_
