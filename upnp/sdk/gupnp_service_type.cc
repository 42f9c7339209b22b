/*
 * Defines a GObject subclass of GUPnPService whose action_invoked and query_variable class
 * handlers forward to a ServiceSignalHandler pointer held by each instance. The pointer starts
 * null in InstanceInit and is set with SetServiceSignalHandler. ZemorServiceGetType registers the
 * type once, guarded by g_once_init_enter.
 */
#include "upnp/sdk/gupnp_service_type.h"

#include "upnp/sdk/upnp_error.h"

namespace upnp::sdk {

namespace {

struct ZemorService {
  GUPnPService parent;
  ServiceSignalHandler* handler;
};

struct ZemorServiceClass {
  GUPnPServiceClass parent;
};

ZemorService* AsZemorService(GUPnPService* service) {
  return reinterpret_cast<ZemorService*>(
      G_TYPE_CHECK_INSTANCE_CAST(service, ZemorServiceGetType(), ZemorService));
}

void ActionInvoked(GUPnPService* service, GUPnPServiceAction* action) {
  // Without a handler the action is answered with kInvalidAction's code and text.
  if (ServiceSignalHandler* handler = AsZemorService(service)->handler) {
    handler->OnActionInvoked(service, action);
  } else {
    gupnp_service_action_return_error(action, kInvalidAction.code, kInvalidAction.text);
  }
}

void QueryVariable(GUPnPService* service, const char* variable, GValue* value) {
  ServiceSignalHandler* handler = AsZemorService(service)->handler;
  std::string text;
  // When there is no handler, or it returns false, `value` is left uninitialised.
  if (handler && handler->OnQueryVariable(service, variable, text)) {
    g_value_init(value, G_TYPE_STRING);
    g_value_set_string(value, text.c_str());
  }
}

void ClassInit(gpointer klass, gpointer) {
  GUPnPServiceClass* serviceClass = GUPNP_SERVICE_CLASS(klass);
  serviceClass->action_invoked = &ActionInvoked;
  serviceClass->query_variable = &QueryVariable;
}

void InstanceInit(GTypeInstance* instance, gpointer) {
  reinterpret_cast<ZemorService*>(instance)->handler = nullptr;
}

}  // namespace

GType ZemorServiceGetType() {
  static gsize type = 0;
  // Only the first caller registers the type; concurrent callers wait until g_once_init_leave
  // publishes it.
  if (g_once_init_enter(&type)) {
    const GType t = g_type_register_static_simple(
        GUPNP_TYPE_SERVICE, "ZemorUPnPService", sizeof(ZemorServiceClass), &ClassInit,
        sizeof(ZemorService), &InstanceInit, static_cast<GTypeFlags>(0));
    g_once_init_leave(&type, t);
  }
  return type;
}

void SetServiceSignalHandler(GUPnPService* service, ServiceSignalHandler* handler) {
  AsZemorService(service)->handler = handler;
}

}  // namespace upnp::sdk
