/*
 * Maps each transport state to its wire text.
 */
#include "upnp/transport_state.h"

namespace upnp {

std::string_view TransportStateName(TransportState state) {
  switch (state) {
    case TransportState::kNoMediaPresent:
      return "NO_MEDIA_PRESENT";
    case TransportState::kStopped:
      return "STOPPED";
    case TransportState::kPlaying:
      return "PLAYING";
    case TransportState::kPausedPlayback:
      return "PAUSED_PLAYBACK";
  }
  // Reached only for a value outside the enum, which falls back to STOPPED.
  return "STOPPED";
}

}  // namespace upnp
