#ifndef UPNP_SDK_GUPNP_SERVICE_TYPE_H_
#define UPNP_SDK_GUPNP_SERVICE_TYPE_H_

#include <libgupnp/gupnp.h>

#include <string>

namespace upnp::sdk {

// Receives what a GUPnPService of our own type sees. UPnP thread.
class ServiceSignalHandler {
 public:
  // Every action, known to the SCPD or not, in any letter case. Answer now or later.
  virtual void OnActionInvoked(GUPnPService* service, GUPnPServiceAction* action) = 0;
  // A value for a new subscriber's initial event; false leaves the variable out.
  virtual bool OnQueryVariable(GUPnPService* service, const char* name, std::string& value) = 0;

 protected:
  virtual ~ServiceSignalHandler() = default;
};

// A GUPnPService subclass whose class handlers forward to a ServiceSignalHandler. GUPnP consults
// only handlers connected with the action's name as detail before it answers 401 itself, so a
// single generic handler has to be the class handler. Register it for every service type with a
// GUPnPResourceFactory.
GType ZemorServiceGetType();

// `handler` (not owned) must outlive its use, or be reset to null first. Null drops events and
// answers actions 401.
void SetServiceSignalHandler(GUPnPService* service, ServiceSignalHandler* handler);

}  // namespace upnp::sdk

#endif  // UPNP_SDK_GUPNP_SERVICE_TYPE_H_
