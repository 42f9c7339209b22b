/*
 * Turns a snapshot of the renderer into an ordered list of AVTransport variable writes that
 * RefreshPositionInfo applies under the renderer's lock. Times are converted to whole seconds
 * before formatting, so fractions are dropped.
 */
#include "upnp/upnp_render_refresh.h"

#include "base/media_time_text.h"

namespace upnp {

std::vector<std::pair<std::string, std::string>> ComputeRefresh(const RefreshInput& input) {
  std::vector<std::pair<std::string, std::string>> vars;
  vars.emplace_back("TransportStatus", "OK");
  if (input.hasMedia) {
    // A duration of zero or below prints as 00:00:00. For example, 3725 s formats as 01:02:05, and
    // a position of 75.9 s truncates to 75 s, which is 00:01:15.
    int64_t durationSeconds = base::MediaTimeToSeconds(input.duration);
    std::string duration = durationSeconds > 0 ? base::FormatTime(durationSeconds) : "00:00:00";
    std::string position = base::FormatTime(base::MediaTimeToSeconds(input.position));
    vars.emplace_back("NumberOfTracks", "1");
    vars.emplace_back("CurrentTrack", "1");
    vars.emplace_back("CurrentTrackDuration", duration);
    vars.emplace_back("CurrentMediaDuration", duration);
    vars.emplace_back("RelativeTimePosition", position);
    vars.emplace_back("AbsoluteTimePosition", position);
    vars.emplace_back("TransportState", std::string(TransportStateName(input.transportState)));
    vars.emplace_back("AVTransportURI", input.uri);
    vars.emplace_back("AVTransportURIMetaData", input.metadata);
    return vars;
  }
  // With no media, TransportState is absent from the list, so the value last set by OnPlay or by a
  // player report stays published. The current and next URIs are cleared instead.
  vars.emplace_back("TransportPlaySpeed", "1");
  vars.emplace_back("NumberOfTracks", "0");
  vars.emplace_back("CurrentTrack", "0");
  for (const char* name : {"RelativeTimePosition", "AbsoluteTimePosition", "CurrentTrackDuration",
                           "CurrentMediaDuration"}) {
    vars.emplace_back(name, "00:00:00");
  }
  for (const char* name : {"NextAVTransportURI", "NextAVTransportURIMetaData", "AVTransportURI",
                           "AVTransportURIMetaData"}) {
    vars.emplace_back(name, "");
  }
  return vars;
}

}  // namespace upnp
