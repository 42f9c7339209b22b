// The served description, service descriptions and the "/thumb" path, read by a control point in
// the controller namespace.

#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/renderer/renderer_fixture.h"
#include "upnp/upnp_render_description.h"
#include "upnp/upnp_render_scpd.h"

namespace renderer_test {
namespace {

// An action as "Name(arg<Related, arg>Related, ...)": '<' in, '>' out.
std::string DescribeAction(const XmlElement& action) {
  // Arguments appear in document order; a direction other than "in" prints '>'. Example:
  // "Play(InstanceID<A_ARG_TYPE_InstanceID, Speed<TransportPlaySpeed)". Without argumentList the
  // result is "Name()".
  std::string text = action.ChildText("name") + "(";
  if (const XmlElement* list = action.Child("argumentList")) {
    bool first = true;
    for (const XmlElement* arg : list->Children("argument")) {
      text += (first ? "" : ", ") + arg->ChildText("name") +
              (arg->ChildText("direction") == "in" ? "<" : ">") +
              arg->ChildText("relatedStateVariable");
      first = false;
    }
  }
  return text + ")";
}

// A state variable as "Name type [events] {allowed,...} [min..max/step] =default".
std::string DescribeVariable(const XmlElement& var) {
  // sendEvents other than "yes" adds nothing. A range without step prints no slash, as in
  // "NumberOfTracks ui4 [0..65535]", while "Volume ui2 [0..100/1]" has one; a defaultValue appends
  // " =" and its text, as in "=NORMAL".
  std::string text = var.ChildText("name") + " " + var.ChildText("dataType");
  if (var.attributes.count("sendEvents") && var.attributes.at("sendEvents") == "yes") {
    text += " events";
  }
  if (const XmlElement* list = var.Child("allowedValueList")) {
    text += " {";
    bool first = true;
    for (const XmlElement* value : list->Children("allowedValue")) {
      text += (first ? "" : ",") + value->text;
      first = false;
    }
    text += "}";
  }
  if (const XmlElement* range = var.Child("allowedValueRange")) {
    text += " [" + range->ChildText("minimum") + ".." + range->ChildText("maximum");
    if (range->Child("step")) {
      text += "/" + range->ChildText("step");
    }
    text += "]";
  }
  if (var.Child("defaultValue")) {
    text += " =" + var.ChildText("defaultValue");
  }
  return text;
}

// Compared as a whole vector with the described actions, so both order and count must match the
// served document.
const std::vector<std::string> kAVTransportActions = {
    "GetCurrentTransportActions(InstanceID<A_ARG_TYPE_InstanceID, Actions>CurrentTransportActions)",
    "GetDeviceCapabilities(InstanceID<A_ARG_TYPE_InstanceID, "
    "PlayMedia>PossiblePlaybackStorageMedia, RecMedia>PossibleRecordStorageMedia, "
    "RecQualityModes>PossibleRecordQualityModes)",
    "GetMediaInfo(InstanceID<A_ARG_TYPE_InstanceID, NrTracks>NumberOfTracks, "
    "MediaDuration>CurrentMediaDuration, CurrentURI>AVTransportURI, "
    "CurrentURIMetaData>AVTransportURIMetaData, NextURI>NextAVTransportURI, "
    "NextURIMetaData>NextAVTransportURIMetaData, PlayMedium>PlaybackStorageMedium, "
    "RecordMedium>RecordStorageMedium, WriteStatus>RecordMediumWriteStatus)",
    "GetPositionInfo(InstanceID<A_ARG_TYPE_InstanceID, Track>CurrentTrack, "
    "TrackDuration>CurrentTrackDuration, TrackMetaData>CurrentTrackMetaData, "
    "TrackURI>CurrentTrackURI, RelTime>RelativeTimePosition, AbsTime>AbsoluteTimePosition, "
    "RelCount>RelativeCounterPosition, AbsCount>AbsoluteCounterPosition)",
    "GetTransportInfo(InstanceID<A_ARG_TYPE_InstanceID, CurrentTransportState>TransportState, "
    "CurrentTransportStatus>TransportStatus, CurrentSpeed>TransportPlaySpeed)",
    "GetTransportSettings(InstanceID<A_ARG_TYPE_InstanceID, PlayMode>CurrentPlayMode, "
    "RecQualityMode>CurrentRecordQualityMode)",
    "Next(InstanceID<A_ARG_TYPE_InstanceID)",
    "Pause(InstanceID<A_ARG_TYPE_InstanceID)",
    "Play(InstanceID<A_ARG_TYPE_InstanceID, Speed<TransportPlaySpeed)",
    "Previous(InstanceID<A_ARG_TYPE_InstanceID)",
    "Seek(InstanceID<A_ARG_TYPE_InstanceID, Unit<A_ARG_TYPE_SeekMode, "
    "Target<A_ARG_TYPE_SeekTarget)",
    "SetAVTransportURI(InstanceID<A_ARG_TYPE_InstanceID, CurrentURI<AVTransportURI, "
    "CurrentURIMetaData<AVTransportURIMetaData)",
    "SetPlayMode(InstanceID<A_ARG_TYPE_InstanceID, NewPlayMode<CurrentPlayMode)",
    "Stop(InstanceID<A_ARG_TYPE_InstanceID)",
};

// Listed in the document's own order, not alphabetically; LastChange is the only AVTransport
// variable marked events.
const std::vector<std::string> kAVTransportVariables = {
    "CurrentPlayMode string {NORMAL,REPEAT_ONE,REPEAT_ALL,SHUFFLE,SHUFFLE_NOREPEAT} =NORMAL",
    "RecordStorageMedium string {NOT_IMPLEMENTED}",
    "LastChange string events",
    "RelativeTimePosition string",
    "CurrentTrackURI string",
    "CurrentTrackDuration string",
    "CurrentRecordQualityMode string {NOT_IMPLEMENTED}",
    "CurrentMediaDuration string",
    "AbsoluteCounterPosition i4",
    "RelativeCounterPosition i4",
    "A_ARG_TYPE_InstanceID ui4",
    "AVTransportURI string",
    "TransportState string {STOPPED,PAUSED_PLAYBACK,PLAYING,TRANSITIONING,NO_MEDIA_PRESENT}",
    "CurrentTrackMetaData string",
    "NextAVTransportURI string",
    "PossibleRecordQualityModes string {NOT_IMPLEMENTED}",
    "CurrentTrack ui4 [0..65535/1]",
    "AbsoluteTimePosition string",
    "NextAVTransportURIMetaData string",
    "PlaybackStorageMedium string {NONE,UNKNOWN,CD-DA,HDD,NETWORK}",
    "CurrentTransportActions string",
    "RecordMediumWriteStatus string {NOT_IMPLEMENTED}",
    "PossiblePlaybackStorageMedia string {NONE,UNKNOWN,CD-DA,HDD,NETWORK}",
    "AVTransportURIMetaData string",
    "NumberOfTracks ui4 [0..65535]",
    "A_ARG_TYPE_SeekMode string {REL_TIME,TRACK_NR}",
    "A_ARG_TYPE_SeekTarget string",
    "PossibleRecordStorageMedia string {NOT_IMPLEMENTED}",
    "TransportStatus string {OK,ERROR_OCCURRED}",
    "TransportPlaySpeed string {1}",
    "DRMState string {OK,UNKNOWN,PROCESSING_CONTENT_KEY,CONTENT_KEY_FAILURE,"
    "ATTEMPTING_AUTHENTICATION,FAILED_AUTHENTICATION,NOT_AUTHENTICATED,DEVICE_REVOCATION}",
};

// GetProtocolInfo and GetCurrentConnectionIDs take no in-arguments, so their descriptions show
// only '>' entries.
const std::vector<std::string> kConnectionManagerActions = {
    "GetCurrentConnectionInfo(ConnectionID<A_ARG_TYPE_ConnectionID, RcsID>A_ARG_TYPE_RcsID, "
    "AVTransportID>A_ARG_TYPE_AVTransportID, ProtocolInfo>A_ARG_TYPE_ProtocolInfo, "
    "PeerConnectionManager>A_ARG_TYPE_ConnectionManager, PeerConnectionID>A_ARG_TYPE_ConnectionID, "
    "Direction>A_ARG_TYPE_Direction, Status>A_ARG_TYPE_ConnectionStatus)",
    "GetProtocolInfo(Source>SourceProtocolInfo, Sink>SinkProtocolInfo)",
    "GetCurrentConnectionIDs(ConnectionIDs>CurrentConnectionIDs)",
};

// Three variables here are evented, against one each in the other two services.
const std::vector<std::string> kConnectionManagerVariables = {
    "A_ARG_TYPE_ProtocolInfo string",
    "A_ARG_TYPE_ConnectionStatus string "
    "{OK,ContentFormatMismatch,InsufficientBandwidth,UnreliableChannel,Unknown}",
    "A_ARG_TYPE_AVTransportID i4",
    "A_ARG_TYPE_RcsID i4",
    "A_ARG_TYPE_ConnectionID i4",
    "A_ARG_TYPE_ConnectionManager string",
    "SourceProtocolInfo string events",
    "SinkProtocolInfo string events",
    "A_ARG_TYPE_Direction string {Input,Output}",
    "CurrentConnectionIDs string events",
};

// GetVolumeDB and GetVolumeDBRange both relate their out-arguments to VolumeDB.
const std::vector<std::string> kRenderingControlActions = {
    "GetMute(InstanceID<A_ARG_TYPE_InstanceID, Channel<A_ARG_TYPE_Channel, CurrentMute>Mute)",
    "GetVolume(InstanceID<A_ARG_TYPE_InstanceID, Channel<A_ARG_TYPE_Channel, "
    "CurrentVolume>Volume)",
    "GetVolumeDB(InstanceID<A_ARG_TYPE_InstanceID, Channel<A_ARG_TYPE_Channel, "
    "CurrentVolume>VolumeDB)",
    "GetVolumeDBRange(InstanceID<A_ARG_TYPE_InstanceID, Channel<A_ARG_TYPE_Channel, "
    "MinValue>VolumeDB, MaxValue>VolumeDB)",
    "ListPresets(InstanceID<A_ARG_TYPE_InstanceID, CurrentPresetNameList>PresetNameList)",
    "SelectPreset(InstanceID<A_ARG_TYPE_InstanceID, PresetName<A_ARG_TYPE_PresetName)",
    "SetMute(InstanceID<A_ARG_TYPE_InstanceID, Channel<A_ARG_TYPE_Channel, DesiredMute<Mute)",
    "SetVolume(InstanceID<A_ARG_TYPE_InstanceID, Channel<A_ARG_TYPE_Channel, "
    "DesiredVolume<Volume)",
};

// Volume has a step in its range; VolumeDB's range has none.
const std::vector<std::string> kRenderingControlVariables = {
    "LastChange string events",
    "A_ARG_TYPE_Channel string {Master}",
    "A_ARG_TYPE_InstanceID ui4",
    "Volume ui2 [0..100/1]",
    "Mute boolean",
    "PresetNameList string {FactoryDefaults}",
    "A_ARG_TYPE_PresetName string {FactoryDefaults}",
    "VolumeDB i2 [-32767..32767]",
};

// Served by the development runner and by the desktop program.
class RendererDocumentsTest : public RendererFixture, public testing::WithParamInterface<bool> {};

// The parameter picks the server: true starts the desktop program, false the development runner.
TEST_P(RendererDocumentsTest, ServesDescriptionAndServiceDocuments) {
  ZEMOR_SKIP_IF_NO_NETNS();
  if (GetParam()) {
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    // StartProgram can mark the test skipped and return; the test returns too so nothing runs
    // against a program that did not start.
    if (IsSkipped()) {
      return;
    }
  } else {
    ASSERT_NO_FATAL_FAILURE(StartRunner());
  }

  // description_ is the device description the fixture holds after discovery.
  std::optional<XmlElement> root = ParseXml(description_);
  ASSERT_TRUE(root);
  const XmlElement& device = *root->Child("device");
  // The zeroed buffer and the 255 limit keep a terminating NUL in the last byte whatever
  // gethostname writes.
  char host[256] = {};
  gethostname(host, 255);
  const std::pair<const char*, std::string> kFields[] = {
      {"deviceType", "urn:schemas-upnp-org:device:MediaRenderer:1"},
      {"friendlyName", upnp::FriendlyNameFromHostName(host)},
      {"manufacturer", "ZeMor-Inc."},
      {"manufacturerURL", upnp::kMakerWebAddress},
      {"modelDescription", "Zemor"},
      {"modelName", "Zemor Media Render Device"},
      {"modelURL", upnp::kMakerWebAddress},
      {"UDN", udn_},
  };
  for (const auto& [field, value] : kFields) {
    EXPECT_EQ(device.ChildText(field), value) << field;
  }
  // These elements must be absent, not merely empty.
  for (const char* absent : {"modelNumber", "presentationURL", "iconList", "X_DLNADOC"}) {
    EXPECT_EQ(device.Child(absent), nullptr) << absent;
  }

  // substr(5) drops the "uuid:" prefix of the UDN, leaving the bare UUID that the SCPD paths
  // contain.
  const std::string uuid = udn_.substr(5);
  const struct {
    const char* type;
    const char* id;
    const char* scpdPath;
    const char* eventPath;
    std::string_view stored;
    const std::vector<std::string>* actions;
    const std::vector<std::string>* variables;
  } kServices[] = {
      {kAVT, "urn:upnp-org:serviceId:AVTransport", "AVTransport", "AVTransport/AVTransport",
       upnp::AVTransportScpd(), &kAVTransportActions, &kAVTransportVariables},
      {kCM, "urn:upnp-org:serviceId:ConnectionManager", "ConnectionManager",
       "AVTransport/ConnectionManager", upnp::ConnectionManagerScpd(), &kConnectionManagerActions,
       &kConnectionManagerVariables},
      {kRCS, "urn:upnp-org:serviceId:RenderingControl", "RenderingControl",
       "AVTransport/RenderingControl", upnp::RenderingControlScpd(), &kRenderingControlActions,
       &kRenderingControlVariables},
  };
  // The size is checked before indexing; services are matched to kServices by position, so their
  // order in serviceList must be AVTransport, ConnectionManager, RenderingControl.
  std::vector<const XmlElement*> listed = device.Child("serviceList")->Children("service");
  ASSERT_EQ(listed.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const auto& s = kServices[i];
    SCOPED_TRACE(s.type);
    EXPECT_EQ(listed[i]->ChildText("serviceType"), s.type);
    EXPECT_EQ(listed[i]->ChildText("serviceId"), s.id);
    // SCPD paths are "/<name>/<uuid>/scpd.xml", while all three event paths sit under
    // "/AVTransport", e.g. "/AVTransport/ConnectionManager/event.xml" for ConnectionManager.
    EXPECT_EQ(services_[s.type].scpd,
              ResolveUrl(location_, std::string("/") + s.scpdPath + "/" + uuid + "/scpd.xml"));
    EXPECT_EQ(services_[s.type].event,
              ResolveUrl(location_, std::string("/") + s.eventPath + "/event.xml"));

    HttpResponse scpd = HttpRequest(services_[s.type].scpd, "GET");
    ASSERT_EQ(scpd.status, 200) << scpd.error;
    // The body must equal upnp's stored SCPD byte for byte; the described lists then check what it
    // contains.
    EXPECT_EQ(scpd.body, s.stored) << "served as stored";
    std::optional<XmlElement> doc = ParseXml(scpd.body);
    ASSERT_TRUE(doc);
    std::vector<std::string> actions;
    for (const XmlElement* action : doc->Child("actionList")->Children("action")) {
      actions.push_back(DescribeAction(*action));
    }
    EXPECT_EQ(actions, *s.actions);
    std::vector<std::string> variables;
    for (const XmlElement* var : doc->Child("serviceStateTable")->Children("stateVariable")) {
      variables.push_back(DescribeVariable(*var));
    }
    EXPECT_EQ(variables, *s.variables);
  }

  // A path value gives 200 with an empty body, one containing ".." gives 500, a missing or empty
  // path gives 404, and other paths, even ones starting with "/thumb", give 404.
  const struct {
    const char* path;
    int status;
  } kThumb[] = {{"/thumb?path=x", 200}, {"/thumb?path=a/../b", 500}, {"/thumb", 404},
                {"/thumb?path=", 404},  {"/thumbnail?path=x", 404},  {"/other", 404}};
  for (const auto& t : kThumb) {
    SCOPED_TRACE(t.path);
    HttpResponse response = HttpRequest(ResolveUrl(location_, t.path), "GET");
    EXPECT_EQ(response.status, t.status) << response.error;
    if (t.status == 200) {
      EXPECT_EQ(response.body, "");
    }
  }
}

// Runs the test once per server; the lambda names the instances DevRunner and DesktopProgram
// instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Programs,
                         RendererDocumentsTest,
                         testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& param) {
                           return param.param ? "DesktopProgram" : "DevRunner";
                         });

}  // namespace
}  // namespace renderer_test
