#ifndef UPNP_UPNP_RENDER_REFRESH_H_
#define UPNP_UPNP_RENDER_REFRESH_H_

#include <string>
#include <utility>
#include <vector>

#include "base/media_time.h"
#include "upnp/transport_state.h"

namespace upnp {

// What the renderer knows when a controller asks GetMediaInfo or GetPositionInfo.
struct RefreshInput {
  bool hasMedia = false;  // A delegate answered playing or paused.
  base::MediaTime duration = 0;
  base::MediaTime position = 0;
  TransportState transportState = TransportState::kNoMediaPresent;
  std::string uri;
  std::string metadata;
};

// AVTransport state variables to set, in order, before those queries are answered from the state
// variables. With media: track 1 of 1, duration and position in whole seconds, the renderer's
// transport state, URI and metadata. Without: everything zero or empty, TransportState untouched.
// Pure; any thread.
std::vector<std::pair<std::string, std::string>> ComputeRefresh(const RefreshInput& input);

}  // namespace upnp

#endif  // UPNP_UPNP_RENDER_REFRESH_H_
