#ifndef UPNP_SDK_ENVIRONMENT_H_
#define UPNP_SDK_ENVIRONMENT_H_

namespace upnp::sdk {

// Process settings the UPnP stack needs before GLib/GIO start any thread: sets
// GIO_USE_PROXY_RESOLVER=dummy so that no GIO-created HTTP session (GUPnP's per-service event
// sessions included) ever goes through a system proxy. Idempotent. Call it first thing in main(),
// before any other thread exists (setenv is not thread-safe); UPnPStack's constructor calls it
// too, as a fallback for programs that forgot.
void InitializeEnvironment();

}  // namespace upnp::sdk

#endif  // UPNP_SDK_ENVIRONMENT_H_
