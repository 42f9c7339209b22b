#ifndef UPNP_SDK_DEVICE_HOST_H_
#define UPNP_SDK_DEVICE_HOST_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "upnp/sdk/action.h"
#include "upnp/sdk/http_get.h"
#include "upnp/sdk/result.h"
#include "upnp/sdk/service.h"

namespace upnp::sdk {

// The fields of a root device's description. Empty optional fields are left out, except
// serialNumber, which is always written.
struct DeviceDescription {
  std::string deviceType;  // "urn:schemas-upnp-org:device:MediaRenderer:1"
  std::string friendlyName;
  std::string manufacturer;
  std::string manufacturerURL;
  std::string modelDescription;
  std::string modelName;
  std::string modelURL;
  std::string modelNumber;
  std::string serialNumber;
  std::string presentationURL;
  std::string dlnaDoc;  // <dlna:X_DLNADOC>, e.g. "DMR-1.50".
  std::string dlnaCap;  // <dlna:X_DLNACAP>.
  std::string uuid;     // Bare UUID; empty makes a fresh random one.
  // HTTP port for every interface; 0 lets the stack pick a free one (kept across restarts).
  uint16_t port = 0;
};

// A UPnP root device hosted by a UPnPStack: the description is served at "/" on each interface,
// the SCPDs at their URLs, SOAP actions go to OnAction(), other GETs to ProcessHttpGetRequest().
//
// Subclass it and override SetupServices() (and OnAction(), ProcessHttpGetRequest() as needed).
// Held by a shared_ptr: the stack keeps one while the device is added, and in-flight requests
// keep one while their handler runs.
//
// Threads: construct on any thread. SetupServices() runs on the thread that starts the device
// (UPnPStack::Start() or AddDevice()). OnAction() and ProcessHttpGetRequest() run on the stack's
// task threads, several at once. Getters, FindServiceByType() and the services may be used from
// any thread.
class DeviceHost : public std::enable_shared_from_this<DeviceHost> {
 public:
  explicit DeviceHost(DeviceDescription description);
  virtual ~DeviceHost();
  DeviceHost(const DeviceHost&) = delete;
  DeviceHost& operator=(const DeviceHost&) = delete;

  // Creates the services (Service + SetSCPDXML + AddService) and sets their initial values.
  // Called each time the stack starts the device, after the previous services were dropped.
  // A failure keeps the device from starting.
  virtual Result SetupServices() = 0;

  // Answers one action. The default answers kNotImplemented (501 "Action Failed").
  virtual Result OnAction(Action& action);

  // Serves a GET/HEAD path other than the description and SCPDs; compare request.path exactly.
  // The default answers kNoSuchItem (404).
  virtual Result ProcessHttpGetRequest(const HttpGetRequest& request, HttpGetResponse& response);

  // Adds a service whose SCPD was set. Call from SetupServices(). kInvalidParameters without an
  // SCPD, kInvalidState for a second service of the same type.
  Result AddService(std::shared_ptr<Service> service);

  // The current service of that type (exact type string), or null while the device is stopped.
  std::shared_ptr<Service> FindServiceByType(const std::string& serviceType) const;
  std::vector<std::shared_ptr<Service>> GetServices() const;

  const DeviceDescription& GetDescription() const { return description_; }
  const std::string& GetUUID() const { return description_.uuid; }  // Bare UUID.
  std::string GetUDN() const { return "uuid:" + description_.uuid; }
  const std::string& GetFriendlyName() const { return description_.friendlyName; }
  const std::string& GetDeviceType() const { return description_.deviceType; }

  // The description document as served, for the current services.
  std::string GetDescriptionXML() const;

  // LOCATION URLs currently published, one per interface ("http://192.0.2.1:49494/").
  std::vector<std::string> GetLocations() const;

 private:
  friend class StackCore;

  // Called by the stack (owner thread): drop the services (stop) / record locations (UPnP thread).
  void ClearServices();
  void SetLocations(std::vector<std::string> locations);

  const DeviceDescription description_;

  mutable std::mutex lock_;
  // Guarded by lock_.
  std::vector<std::shared_ptr<Service>> services_;  // In AddService order.
  std::vector<std::string> locations_;
};

}  // namespace upnp::sdk

#endif  // UPNP_SDK_DEVICE_HOST_H_
