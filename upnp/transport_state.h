#ifndef UPNP_TRANSPORT_STATE_H_
#define UPNP_TRANSPORT_STATE_H_

#include <string_view>

namespace upnp {

// The renderer's AVTransport state. TRANSITIONING is in the service's vocabulary but never set.
enum class TransportState {
  kNoMediaPresent,
  kStopped,
  kPlaying,
  kPausedPlayback,
};

// What moves the transport state. The state that follows does not depend on the state before.
enum class TransportEvent {
  kRendererSetUp,  // The services were (re)created.
  kPlayAccepted,   // A Play action was carried out.
  kPlayerPlaying,  // The player reported that it plays.
  kPlayerPaused,   // The player reported that it paused.
  kPlayerStopped,  // The player reported that it stopped.
  kRevoked,        // The renderer was revoked; actions are refused until allowed again.
};

// The wire text of "TransportState": "NO_MEDIA_PRESENT", "STOPPED", "PLAYING", "PAUSED_PLAYBACK".
std::string_view TransportStateName(TransportState state);

constexpr TransportState NextTransportState(TransportEvent event) {
  switch (event) {
    case TransportEvent::kRendererSetUp:
      return TransportState::kNoMediaPresent;
    case TransportEvent::kPlayAccepted:
    case TransportEvent::kPlayerPlaying:
      return TransportState::kPlaying;
    case TransportEvent::kPlayerPaused:
      return TransportState::kPausedPlayback;
    case TransportEvent::kPlayerStopped:
    case TransportEvent::kRevoked:
      return TransportState::kStopped;
  }
  return TransportState::kStopped;
}

}  // namespace upnp

#endif  // UPNP_TRANSPORT_STATE_H_
