// A control point in the controller namespace drives the development runner: action answers and
// errors, events after player reports, refusal while revoked, restart.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/renderer/renderer_fixture.h"
#include "upnp/upnp_render_scpd.h"

namespace renderer_test {
namespace {

// The URI pushed in these tests; the same URI is the text of kMetadata's res element, so
// GetMediaInfo reports it both as CurrentURI and inside CurrentURIMetaData.
constexpr char kUri[] = "http://192.0.2.2:8000/song.mp3";
// The runner's player takes the duration from res@duration.
constexpr char kMetadata[] =
    "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\"><item id=\"1\" parentID=\"0\" "
    "restricted=\"1\"><dc:title>Song &amp; Dance</dc:title><upnp:class>object.item.audioItem"
    "</upnp:class><res protocolInfo=\"http-get:*:audio/mpeg:*\" duration=\"2:00:00.000\">"
    "http://192.0.2.2:8000/song.mp3</res></item></DIDL-Lite>";

// The in-arguments every RenderingControl row here starts from; With appends the action's own
// arguments after them.
const Pairs kMaster = {{"InstanceID", "0"}, {"Channel", "Master"}};

// base is taken by value, so i0 or kMaster stays unchanged; the result keeps base's pairs first
// and then more's, e.g. With(kMaster, {{"DesiredVolume", "35"}}) yields InstanceID, Channel,
// DesiredVolume.
Pairs With(Pairs base, const Pairs& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

// Adds nothing to RendererFixture; every test here starts the development runner through
// StartRunner and talks to it with Call and Command.
class RendererActionsTest : public RendererFixture {};

// One pass through a controller's session. A row's expected out-argument ending in '*' is a
// prefix (positions move while playing); `log` is a line the runner's player must print.
TEST_F(RendererActionsTest, AnswersActionsAndErrors) {
  ZEMOR_SKIP_IF_NO_NETNS();
  // StartRunner's own ASSERTs only return from StartRunner, so ASSERT_NO_FATAL_FAILURE is what
  // ends the test when starting, reading the UDN or discovery failed.
  ASSERT_NO_FATAL_FAILURE(StartRunner());
  const Pairs i0 = {{"InstanceID", "0"}};
  // One row per SOAP call. The defaults let short rows stop after the arguments: error 0 expects
  // HTTP 200 and errorText "", since both are compared on every row.
  const struct {
    const char* label;
    const char* service;
    const char* action;
    Pairs args;
    // Rows run in order against one runner, so expectations depend on earlier rows: "pause again"
    // gets 501 only because "pause" already paused, and "get mute unchanged" expects TRUE because
    // the rejected "loud" came right after "mute true".
    int error = 0;
    const char* errorText = "";
    // Only the listed out-arguments are checked. "01:02:0*" accepts 01:02:00 to 01:02:09 after the
    // seek to 1:02:03.5; "00:02:3*" shows the lowercase rel_time and the TRACK_NR seeks, though
    // answered with success, left the position near the 2:30 seek.
    Pairs out = {};
    // Seek lines give the target in seconds times 10^7: "1:02:03.5" is 3600 + 120 + 3.5 = 3723.5
    // s, printed 37235000000; "75" is 750000000; "2:30" is read as 2 min 30 s = 150 s, 1500000000.
    // SetUri's duration(7200 s) comes from the res@duration "2:00:00.000".
    const char* log = nullptr;
  } kCases[] = {
      // Errors of the renderer.
      {"AVTransport InstanceID", kAVT, "Stop", {{"InstanceID", "1"}}, 718, "Not valid InstanceID"},
      {"RenderingControl InstanceID",
       kRCS,
       "GetMute",
       {{"InstanceID", "2"}, {"Channel", "Master"}},
       702,
       "Not valid InstanceID"},
      {"unknown connection",
       kCM,
       "GetCurrentConnectionInfo",
       {{"ConnectionID", "1"}},
       706,
       "No Such Connection."},
      {"Next", kAVT, "Next", i0, 501, "Action Failed"},
      {"Previous", kAVT, "Previous", i0, 501, "Action Failed"},
      {"GetVolumeDBRange", kRCS, "GetVolumeDBRange", kMaster, 501, "Action Failed"},
      {"Seek while stopped", kAVT, "Seek", With(i0, {{"Unit", "REL_TIME"}, {"Target", "5"}}), 501,
       "Action Failed"},
      // Errors of the stack's checks against the service description.
      {"unknown action", kAVT, "Bogus", i0, 401, "Invalid Action"},
      {"missing argument", kAVT, "Play", i0, 402, "Invalid or Missing Args"},
      {"value not allowed",
       kRCS,
       "GetMute",
       {{"InstanceID", "0"}, {"Channel", "Bogus"}},
       701,
       "Invalid Name"},
      // Connection information.
      {"connection 0",
       kCM,
       "GetCurrentConnectionInfo",
       {{"ConnectionID", "0"}},
       0,
       "",
       {{"RcsID", "0"},
        {"AVTransportID", "0"},
        {"ProtocolInfo", ""},
        {"PeerConnectionManager", "/"},
        {"PeerConnectionID", "-1"},
        {"Direction", "Input"},
        {"Status", "Unknown"}}},
      {"protocol info",
       kCM,
       "GetProtocolInfo",
       {},
       0,
       "",
       {{"Source", ""}, {"Sink", std::string(upnp::SinkProtocolInfo())}}},
      {"connection ids", kCM, "GetCurrentConnectionIDs", {}, 0, "", {{"ConnectionIDs", "0"}}},
      // Nothing loaded yet.
      {"transport info at start",
       kAVT,
       "GetTransportInfo",
       i0,
       0,
       "",
       {{"CurrentTransportState", "NO_MEDIA_PRESENT"},
        {"CurrentTransportStatus", "OK"},
        {"CurrentSpeed", "1"}}},
      {"position while stopped",
       kAVT,
       "GetPositionInfo",
       i0,
       0,
       "",
       {{"Track", "0"},
        {"TrackDuration", "00:00:00"},
        {"TrackMetaData", ""},
        {"TrackURI", ""},
        {"RelTime", "00:00:00"},
        {"AbsTime", "00:00:00"},
        {"RelCount", "2147483647"},
        {"AbsCount", "2147483647"}}},
      {"settings",
       kAVT,
       "GetTransportSettings",
       i0,
       0,
       "",
       {{"PlayMode", "NORMAL"}, {"RecQualityMode", "NOT_IMPLEMENTED"}}},
      {"capabilities",
       kAVT,
       "GetDeviceCapabilities",
       i0,
       0,
       "",
       {{"PlayMedia", "NONE,NETWORK,HDD,CD-DA,UNKNOWN"},
        {"RecMedia", "NOT_IMPLEMENTED"},
        {"RecQualityModes", "NOT_IMPLEMENTED"}}},
      {"transport actions",
       kAVT,
       "GetCurrentTransportActions",
       i0,
       0,
       "",
       {{"Actions", "Play,Pause,Stop,Seek,Next,Previous"}}},
      {"set play mode", kAVT, "SetPlayMode", With(i0, {{"NewPlayMode", "NORMAL"}}), 0, ""},
      // A push: the URI alone changes no state; Play does.
      {"set URI",
       kAVT,
       "SetAVTransportURI",
       With(i0, {{"CurrentURI", kUri}, {"CurrentURIMetaData", kMetadata}}),
       0,
       "",
       {},
       "DevRunnerPlayer::SetUri(){ uri(http://192.0.2.2:8000/song.mp3) duration(7200 s)"},
      {"state after set URI",
       kAVT,
       "GetTransportInfo",
       i0,
       0,
       "",
       {{"CurrentTransportState", "NO_MEDIA_PRESENT"}}},
      {"play",
       kAVT,
       "Play",
       With(i0, {{"Speed", "1"}}),
       0,
       "",
       {},
       "DevRunnerPlayer::Play(){ playing }"},
      {"state after play",
       kAVT,
       "GetTransportInfo",
       i0,
       0,
       "",
       {{"CurrentTransportState", "PLAYING"}, {"CurrentTransportStatus", "OK"}}},
      {"media info",
       kAVT,
       "GetMediaInfo",
       i0,
       0,
       "",
       {{"NrTracks", "1"},
        {"MediaDuration", "02:00:00"},
        {"CurrentURI", kUri},
        {"CurrentURIMetaData", kMetadata},
        {"NextURI", ""},
        {"NextURIMetaData", ""},
        {"PlayMedium", "NONE"}}},
      {"seek with a fraction",
       kAVT,
       "Seek",
       With(i0, {{"Unit", "REL_TIME"}, {"Target", "1:02:03.5"}}),
       0,
       "",
       {},
       "DevRunnerPlayer::Seek(){ position(37235000000)"},
      {"position after seek",
       kAVT,
       "GetPositionInfo",
       i0,
       0,
       "",
       {{"Track", "1"},
        {"TrackDuration", "02:00:00"},
        {"TrackURI", ""},
        {"TrackMetaData", ""},
        {"RelTime", "01:02:0*"},
        {"AbsTime", "01:02:0*"},
        {"RelCount", "2147483647"}}},
      {"seek seconds",
       kAVT,
       "Seek",
       With(i0, {{"Unit", "REL_TIME"}, {"Target", "75"}}),
       0,
       "",
       {},
       "DevRunnerPlayer::Seek(){ position(750000000)"},
      {"seek minutes",
       kAVT,
       "Seek",
       With(i0, {{"Unit", "REL_TIME"}, {"Target", "2:30"}}),
       0,
       "",
       {},
       "DevRunnerPlayer::Seek(){ position(1500000000)"},
      {"seek other spelling", kAVT, "Seek", With(i0, {{"Unit", "rel_time"}, {"Target", "0:00:10"}}),
       0, ""},
      {"seek track", kAVT, "Seek", With(i0, {{"Unit", "TRACK_NR"}, {"Target", "1"}}), 0, ""},
      {"other spellings do not seek",
       kAVT,
       "GetPositionInfo",
       i0,
       0,
       "",
       {{"RelTime", "00:02:3*"}}},
      // Volume and mute reach the player, and once it took them, the state variables.
      {"set volume",
       kRCS,
       "SetVolume",
       With(kMaster, {{"DesiredVolume", "35"}}),
       0,
       "",
       {},
       "DevRunnerPlayer::SetVolume(){ volume(35) }"},
      {"get volume", kRCS, "GetVolume", kMaster, 0, "", {{"CurrentVolume", "35"}}},
      {"get mute", kRCS, "GetMute", kMaster, 0, "", {{"CurrentMute", "0"}}},
      {"mute 1",
       kRCS,
       "SetMute",
       With(kMaster, {{"DesiredMute", "1"}}),
       0,
       "",
       {},
       "DevRunnerPlayer::SetMute(){ mute(1) }"},
      {"get mute after mute", kRCS, "GetMute", kMaster, 0, "", {{"CurrentMute", "TRUE"}}},
      {"mute 0",
       kRCS,
       "SetMute",
       With(kMaster, {{"DesiredMute", "0"}}),
       0,
       "",
       {},
       "DevRunnerPlayer::SetMute(){ mute(0) }"},
      {"mute true",
       kRCS,
       "SetMute",
       With(kMaster, {{"DesiredMute", "true"}}),
       0,
       "",
       {},
       "DevRunnerPlayer::SetMute(){ mute(1) }"},
      {"mute bogus", kRCS, "SetMute", With(kMaster, {{"DesiredMute", "loud"}}), 501,
       "Action Failed"},
      {"get mute unchanged", kRCS, "GetMute", kMaster, 0, "", {{"CurrentMute", "TRUE"}}},
      {"volume db", kRCS, "GetVolumeDB", kMaster, 0, "", {{"CurrentVolume", "0"}}},
      {"presets",
       kRCS,
       "ListPresets",
       {{"InstanceID", "0"}},
       0,
       "",
       {{"CurrentPresetNameList", "FactoryDefaults"}}},
      {"select preset",
       kRCS,
       "SelectPreset",
       {{"InstanceID", "0"}, {"PresetName", "FactoryDefaults"}},
       0,
       ""},
      // Pause twice: the second finds the player paused.
      {"pause", kAVT, "Pause", i0, 0, "", {}, "DevRunnerPlayer::Pause(){ paused }"},
      {"pause again", kAVT, "Pause", i0, 501, "Action Failed"},
      {"stop", kAVT, "Stop", i0, 0, "", {}, "DevRunnerPlayer::Stop(){ stopped }"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // The count comes before the call because the same line can be printed twice in one session,
    // e.g. "mute(1)" for both "mute 1" and "mute true"; passing it to WaitForLog keeps the earlier
    // print from satisfying the later row.
    size_t logBefore = c.log ? CountInLog(c.log) : 0;
    SoapResult r = Call(c.service, c.action, c.args);
    // A non-empty error means no SOAP answer could be read at all; that ends the test instead of
    // letting every later row fail the same way.
    ASSERT_TRUE(r.error.empty()) << r.error;
    // SOAP faults come with HTTP 500, successful answers with 200.
    EXPECT_EQ(r.httpStatus, c.error ? 500 : 200);
    EXPECT_EQ(r.errorCode, c.error);
    EXPECT_EQ(r.errorDescription, c.errorText);
    for (const auto& [name, value] : c.out) {
      // rfind(prefix, 0) can only match at position 0, so a result of 0 is a starts-with test
      // against the value without its '*'.
      if (!value.empty() && value.back() == '*') {
        EXPECT_EQ(r.Out(name).rfind(value.substr(0, value.size() - 1), 0), 0u)
            << name << " = " << r.Out(name);
      } else {
        EXPECT_EQ(r.Out(name), value) << name;
      }
    }
    // The player's line is waited for after the answer came, with a timeout, rather than read at
    // once.
    if (c.log) {
      EXPECT_TRUE(WaitForLog(c.log, logBefore)) << c.log;
    }
  }
  // The player's reports moved the transport state after Pause and Stop.
  EXPECT_EQ(Call(kAVT, "GetTransportInfo", i0).Out("CurrentTransportState"), "STOPPED");
}

// The player's own changes and a controller's volume and mute reach subscribers as LastChange,
// and the queries answer the same.
TEST_F(RendererActionsTest, SendsLastChangeAfterPlayerEventsAndRefusesWhileRevoked) {
  ZEMOR_SKIP_IF_NO_NETNS();
  ASSERT_NO_FATAL_FAILURE(StartRunner());
  const Pairs i0 = {{"InstanceID", "0"}};
  // Set before subscribing, so the first RenderingControl event must already carry Volume 35.
  ASSERT_EQ(Call(kRCS, "SetVolume", With(kMaster, {{"DesiredVolume", "35"}})).errorCode, 0);

  EventSink sink;
  ASSERT_TRUE(sink.Start(test_support::NetnsPair::kControllerAddr));
  // Both subscriptions send to the same callback URL; events are told apart only by e.sid.
  std::string avtSid = Subscribe(services_[kAVT].event, sink.CallbackUrl());
  std::string rcsSid = Subscribe(services_[kRCS].event, sink.CallbackUrl());
  ASSERT_FALSE(avtSid.empty());
  ASSERT_FALSE(rcsSid.empty());
  // The latest LastChange value of each variable per subscription, over the events consumed so
  // far (changes made together may still be split over two events by the moderation timer).
  std::map<std::string, std::map<std::string, std::string>> seen;
  // Consumes events from sink, for up to 5 s, until one of sid leaves var at value in seen. Every
  // consumed event of either subscription updates seen, so a value that came with an event
  // consumed during an earlier wait is already there afterwards. The result is used as a boolean
  // and, for initialRcs, dereferenced as the matching event.
  auto lastChange = [&](const std::string& sid, const std::string& var, const std::string& value) {
    return sink.WaitFor(
        [&](const EventNotification& e) {
          // Events without LastChange leave seen alone and never end the wait.
          if (!e.properties.count("LastChange")) {
            return false;
          }
          for (auto& [name, attributes] : ParseLastChange(e.properties.at("LastChange"))) {
            // Only the val attribute is kept; other attributes, such as Volume's Channel, must be
            // read from the event itself.
            seen[e.sid][name] = attributes["val"];
          }
          // The event must belong to sid, so a value recorded only for the other subscription does
          // not end the wait.
          return e.sid == sid && seen[sid][var] == value;
        },
        Millis(5000));
  };
  // Initial events: the subscription sees the variables as they are.
  auto initialRcs = lastChange(rcsSid, "Volume", "35");
  ASSERT_TRUE(initialRcs) << "the controller's SetVolume must show in Volume";
  // The first event of a subscription carries sequence number 0.
  EXPECT_EQ(initialRcs->seq, 0);
  EXPECT_EQ(ParseLastChange(initialRcs->properties.at("LastChange"))["Volume"]["Channel"],
            "Master");

  ASSERT_EQ(Call(kAVT, "SetAVTransportURI",
                 With(i0, {{"CurrentURI", kUri}, {"CurrentURIMetaData", kMetadata}}))
                .errorCode,
            0);
  ASSERT_EQ(Call(kAVT, "Play", With(i0, {{"Speed", "1"}})).errorCode, 0);
  ASSERT_TRUE(lastChange(avtSid, "TransportState", "PLAYING"));
  // The metadata can have arrived with the event that ended the previous wait or before it, and is
  // then in seen, or in a later event that the second wait consumes; || runs that wait only when
  // seen lacks it.
  EXPECT_TRUE(seen[avtSid]["AVTransportURIMetaData"] == kMetadata ||
              lastChange(avtSid, "AVTransportURIMetaData", kMetadata));
  EXPECT_EQ(seen[avtSid]["AVTransportURI"], kUri);
  // The count covers every AVTransport event consumed up to here.
  EXPECT_EQ(seen[avtSid].count("RelativeTimePosition"), 0u) << "positions are never evented";

  // A controller's volume and mute: events and queries agree.
  ASSERT_EQ(Call(kRCS, "SetMute", With(kMaster, {{"DesiredMute", "1"}})).errorCode, 0);
  EXPECT_TRUE(lastChange(rcsSid, "Mute", "TRUE"));
  // The query must use the same spelling as the event's value, "TRUE", even though the first test
  // got "0" from GetMute before any SetMute.
  EXPECT_EQ(Call(kRCS, "GetMute", kMaster).Out("CurrentMute"), "TRUE");
  ASSERT_EQ(Call(kRCS, "SetVolume", With(kMaster, {{"DesiredVolume", "60"}})).errorCode, 0);
  EXPECT_TRUE(lastChange(rcsSid, "Volume", "60"));
  EXPECT_EQ(Call(kRCS, "GetVolume", kMaster).Out("CurrentVolume"), "60");

  // Player-side changes: pause from the window, volume and mute from the tray.
  ASSERT_TRUE(Command("pause"));
  EXPECT_TRUE(lastChange(avtSid, "TransportState", "PAUSED_PLAYBACK"));
  ASSERT_TRUE(Command("volume 20"));
  EXPECT_TRUE(lastChange(rcsSid, "Volume", "20"));
  ASSERT_TRUE(Command("mute off"));
  EXPECT_TRUE(lastChange(rcsSid, "Mute", "FALSE"));
  EXPECT_EQ(Call(kRCS, "GetMute", kMaster).Out("CurrentMute"), "FALSE");

  // Revoked: every action is refused; a push marks the revocation.
  ASSERT_TRUE(Command("revoke"));
  // Revoking stops playback, which shows as TransportState STOPPED.
  ASSERT_TRUE(lastChange(avtSid, "TransportState", "STOPPED"));
  EXPECT_TRUE(seen[avtSid]["DRMState"] == "DEVICE_REVOCATION" ||
              lastChange(avtSid, "DRMState", "DEVICE_REVOCATION"));
  // Covers all three services, queries as well as a setter.
  const struct {
    const char* service;
    const char* action;
    Pairs args;
  } kRefused[] = {
      {kAVT, "GetTransportInfo", i0},
      {kRCS, "GetVolume", kMaster},
      {kCM, "GetProtocolInfo", {}},
      {kAVT, "SetAVTransportURI", With(i0, {{"CurrentURI", kUri}, {"CurrentURIMetaData", ""}})},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.action);
    SoapResult r = Call(c.service, c.action, c.args);
    EXPECT_EQ(r.errorCode, 721);
    EXPECT_EQ(r.errorDescription, "Non-allowed use");
  }
  // After allow, actions answer again; the state stays STOPPED rather than returning to playing.
  ASSERT_TRUE(Command("allow"));
  EXPECT_EQ(Call(kAVT, "GetTransportInfo", i0).Out("CurrentTransportState"), "STOPPED");
}

// Restart keeps the renderer and its UUID and sets its services up afresh; a stop and start of the
// service makes a new renderer with a new UUID.
TEST_F(RendererActionsTest, RestartKeepsUuidAndResetsState) {
  ZEMOR_SKIP_IF_NO_NETNS();
  ASSERT_NO_FATAL_FAILURE(StartRunner());
  const Pairs i0 = {{"InstanceID", "0"}};
  // Empty metadata here; the URI alone is enough for Play to reach PLAYING.
  ASSERT_EQ(
      Call(kAVT, "SetAVTransportURI", With(i0, {{"CurrentURI", kUri}, {"CurrentURIMetaData", ""}}))
          .errorCode,
      0);
  ASSERT_EQ(Call(kAVT, "Play", With(i0, {{"Speed", "1"}})).errorCode, 0);
  // Confirms PLAYING first so the reset after the restart can be seen.
  ASSERT_EQ(Call(kAVT, "GetTransportInfo", i0).Out("CurrentTransportState"), "PLAYING");

  std::string before = udn_;
  // RunnerUdn reads the latest announcement in stdout, so equality means the restart announced the
  // same UDN.
  ASSERT_TRUE(Command("restart"));
  EXPECT_EQ(RunnerUdn(), before);
  // Services are set up again after the restart, so the renderer is found anew by its unchanged
  // udn_.
  ASSERT_NO_FATAL_FAILURE(Discover());
  EXPECT_EQ(Call(kAVT, "GetTransportInfo", i0).Out("CurrentTransportState"), "NO_MEDIA_PRESENT");
  EXPECT_EQ(Call(kAVT, "GetMediaInfo", i0).Out("CurrentURI"), kUri)
      << "the player still plays the old media";

  ASSERT_TRUE(Command("stop-service"));
  ASSERT_TRUE(Command("start-service"));
  // udn_ must be updated before Discover, which searches for udn_.
  udn_ = RunnerUdn();
  EXPECT_NE(udn_, before);
  ASSERT_NO_FATAL_FAILURE(Discover());
  EXPECT_EQ(Call(kAVT, "GetTransportInfo", i0).Out("CurrentTransportState"), "NO_MEDIA_PRESENT");

  // SIGTERM ends the runner cleanly.
  std::optional<test_support::ExitStatus> status = runner_.Terminate(Millis(10000));
  // An exit status must come back within the 10 s wait.
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->Success()) << status->ToString();
  EXPECT_NE(runner_.Stdout().find("zemor_dev_runner: stopped"), std::string::npos);
}

}  // namespace
}  // namespace renderer_test
