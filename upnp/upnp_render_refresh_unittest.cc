/*
 * Checks ComputeRefresh with and without media. Each result is turned into a map and compared with
 * the full expected set, so a missing, extra or wrong variable fails. The order of writes is not
 * checked, but AsMap flags any name that is written twice.
 */
#include "upnp/upnp_render_refresh.h"

#include <map>

#include <gtest/gtest.h>

namespace upnp {
namespace {

using Vars = std::map<std::string, std::string>;

// emplace keeps the first value for a duplicate name, so the EXPECT records the second write as a
// failure instead of letting it pass unnoticed.
Vars AsMap(const std::vector<std::pair<std::string, std::string>>& list) {
  Vars vars;
  for (const auto& [name, value] : list) {
    EXPECT_TRUE(vars.emplace(name, value).second) << name << " set twice";
  }
  return vars;
}

// The cases cover truncation of fractional seconds (75.9 s shows as 00:01:15) and zero and
// negative durations falling back to 00:00:00. They also cover hours beyond two digits: 360000 s
// shows as 100:00:00 and 359999 s as 99:59:59.
TEST(UPnPRenderRefreshTest, WithMediaReportsTrackTimesAndState) {
  const struct {
    const char* label;
    base::MediaTime duration;
    base::MediaTime position;
    TransportState state;
    const char* durationText;
    const char* positionText;
    const char* stateText;
  } kCases[] = {
      {"playing", base::MediaTimeFromSeconds(3725), base::MediaTimeFromMilliseconds(75'900),
       TransportState::kPlaying, "01:02:05", "00:01:15", "PLAYING"},
      {"no duration", 0, 0, TransportState::kPausedPlayback, "00:00:00", "00:00:00",
       "PAUSED_PLAYBACK"},
      {"negative duration", -base::MediaTimeFromSeconds(5), 0, TransportState::kPlaying, "00:00:00",
       "00:00:00", "PLAYING"},
      {"long", base::MediaTimeFromSeconds(360000), base::MediaTimeFromSeconds(359999),
       TransportState::kStopped, "100:00:00", "99:59:59", "STOPPED"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // The URI and metadata stay the same in every case, so only the times and the state vary.
    RefreshInput input{true, c.duration, c.position, c.state, "http://h/a.mp3", "<DIDL-Lite/>"};
    Vars expected = {
        {"TransportStatus", "OK"},
        {"NumberOfTracks", "1"},
        {"CurrentTrack", "1"},
        {"CurrentTrackDuration", c.durationText},
        {"CurrentMediaDuration", c.durationText},
        {"RelativeTimePosition", c.positionText},
        {"AbsoluteTimePosition", c.positionText},
        {"TransportState", c.stateText},
        {"AVTransportURI", "http://h/a.mp3"},
        {"AVTransportURIMetaData", "<DIDL-Lite/>"},
    };
    EXPECT_EQ(AsMap(ComputeRefresh(input)), expected);
  }
}

// With hasMedia false, the given times, URI and PLAYING state must all be dropped: no
// TransportState appears and both URIs come back empty.
TEST(UPnPRenderRefreshTest, WithoutMediaClearsEverythingButTheTransportState) {
  RefreshInput input{false,
                     base::MediaTimeFromSeconds(10),
                     base::MediaTimeFromSeconds(5),
                     TransportState::kPlaying,
                     "http://h/a.mp3",
                     "<DIDL-Lite/>"};
  Vars expected = {
      {"TransportStatus", "OK"},
      {"TransportPlaySpeed", "1"},
      {"NumberOfTracks", "0"},
      {"CurrentTrack", "0"},
      {"RelativeTimePosition", "00:00:00"},
      {"AbsoluteTimePosition", "00:00:00"},
      {"CurrentTrackDuration", "00:00:00"},
      {"CurrentMediaDuration", "00:00:00"},
      {"NextAVTransportURI", ""},
      {"NextAVTransportURIMetaData", ""},
      {"AVTransportURI", ""},
      {"AVTransportURIMetaData", ""},
  };
  EXPECT_EQ(AsMap(ComputeRefresh(input)), expected);
}

}  // namespace
}  // namespace upnp
