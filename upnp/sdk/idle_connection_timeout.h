#ifndef UPNP_SDK_IDLE_CONNECTION_TIMEOUT_H_
#define UPNP_SDK_IDLE_CONNECTION_TIMEOUT_H_

#include <chrono>

namespace upnp::sdk {

// The stack's HTTP servers close a connection on which nothing arrives or leaves for this long
// (libsoup has no server-side timeout, so a client that stops halfway would otherwise keep a
// descriptor for ever).
inline constexpr std::chrono::seconds kIdleConnectionTimeout{20};

// Tests shorten the limit for connections that start from then on (0: the default again).
void SetIdleConnectionTimeoutForTesting(std::chrono::seconds timeout);

}  // namespace upnp::sdk

#endif  // UPNP_SDK_IDLE_CONNECTION_TIMEOUT_H_
