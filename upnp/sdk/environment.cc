#include "upnp/sdk/environment.h"

#include <stdlib.h>

#include <cstring>

namespace upnp::sdk {

void InitializeEnvironment() {
  // GUPnP's per-service event sessions have no accessor for their proxy resolver: the only way to
  // keep NOTIFYs (and everything else GIO sends) away from a system proxy is GIO's dummy resolver.
  // It also spares the dconf and libproxy threads.
  const char* current = getenv("GIO_USE_PROXY_RESOLVER");
  if (!current || std::strcmp(current, "dummy") != 0) {
    setenv("GIO_USE_PROXY_RESOLVER", "dummy", 1);
  }
}

}  // namespace upnp::sdk
