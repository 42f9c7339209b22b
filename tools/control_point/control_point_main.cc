// zemor_control_point: a phone's part from the command line. Finds the renderer by SSDP from a
// local address and sends it one action, as the phone app would:
//
//   zemor_control_point --from ADDR push URL [--file PATH] [--title TEXT] [--seconds N]
//   zemor_control_point --from ADDR play | pause | stop | state | position
//   zemor_control_point --from ADDR mute on|off | volume N
//
// `push` sends SetAVTransportURI with the phone app's DIDL-Lite (the MD5 and size of --file, the
// media being served at URL) and then Play. Exit code 0 when the renderer answered without a
// fault. Run it where the renderer is reachable: on our machines in the controller namespace
// (scripts/netns.sh exec <id> controller -- zemor_control_point --from 192.0.2.2 ...).

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/md5.h"
#include "tests/support/upnp_control_point.h"

namespace {

using test_support::Millis;

constexpr char kAVT[] = "urn:schemas-upnp-org:service:AVTransport:1";
constexpr char kRCS[] = "urn:schemas-upnp-org:service:RenderingControl:1";

constexpr char kUsage[] =
    "Usage: zemor_control_point --from ADDR COMMAND\n"
    "  push URL [--file PATH] [--title TEXT] [--seconds N]   SetAVTransportURI + Play\n"
    "  play | pause | stop                                    transport actions\n"
    "  state | position                                       GetTransportInfo / GetPositionInfo\n"
    "  mute on|off | volume N                                 rendering control\n";

// Control URLs by service type of the first MediaRenderer that answers from `from`.
std::map<std::string, std::string> Discover(const std::string& from) {
  std::map<std::string, std::string> urls;
  std::optional<test_support::SsdpReply> reply = test_support::SsdpFirstReply(
      from, "urn:schemas-upnp-org:device:MediaRenderer:1", 1, Millis(500), Millis(10000));
  if (!reply) {
    return urls;
  }
  std::string location = reply->Header("location");
  test_support::HttpResponse response = test_support::HttpRequest(location, "GET");
  std::optional<test_support::XmlElement> root = test_support::ParseXml(response.body);
  const test_support::XmlElement* device = root ? root->Child("device") : nullptr;
  const test_support::XmlElement* services = device ? device->Child("serviceList") : nullptr;
  if (services) {
    for (const test_support::XmlElement* service : services->Children("service")) {
      urls[service->ChildText("serviceType")] =
          test_support::ResolveUrl(location, service->ChildText("controlURL"));
    }
  }
  return urls;
}

int Report(const test_support::SoapResult& result, const std::vector<const char*>& outputs) {
  if (!result.error.empty() || result.errorCode != 0) {
    std::fprintf(stderr, "zemor_control_point: %s %d %s\n", result.error.c_str(), result.errorCode,
                 result.errorDescription.c_str());
    return 1;
  }
  for (const char* name : outputs) {
    std::printf("%s=%s\n", name, result.Out(name).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string from;
  std::string file;
  std::string title = "Song";
  int seconds = 0;
  std::vector<std::string> words;
  for (size_t i = 0; i < args.size(); ++i) {
    bool hasValue = i + 1 < args.size();
    if (args[i] == "--from" && hasValue) {
      from = args[++i];
    } else if (args[i] == "--file" && hasValue) {
      file = args[++i];
    } else if (args[i] == "--title" && hasValue) {
      title = args[++i];
    } else if (args[i] == "--seconds" && hasValue) {
      seconds = std::atoi(args[++i].c_str());
    } else if (args[i] == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      words.push_back(args[i]);
    }
  }
  if (from.empty() || words.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::map<std::string, std::string> urls = Discover(from);
  if (urls.count(kAVT) == 0 || urls.count(kRCS) == 0) {
    std::fprintf(stderr, "zemor_control_point: no renderer answered from %s\n", from.c_str());
    return 1;
  }
  auto call = [&](const char* service, const char* action, test_support::Pairs in) {
    in.insert(in.begin(), {"InstanceID", "0"});
    return test_support::SoapCall(urls[service], service, action, in, Millis(10000));
  };
  const std::string& command = words[0];
  if (command == "push" && words.size() == 2) {
    std::string md5 = std::string(32, '0');
    int64_t size = 0;
    if (!file.empty()) {
      std::ifstream in(file, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      md5 = base::MD5DigestToBase16(base::MD5Sum(bytes));
      size = static_cast<int64_t>(bytes.size());
    }
    std::string metadata = test_support::PhoneMetadata(title, md5, seconds, size);
    int rc = Report(call(kAVT, "SetAVTransportURI",
                         {{"CurrentURI", words[1]}, {"CurrentURIMetaData", metadata}}),
                    {});
    return rc != 0 ? rc : Report(call(kAVT, "Play", {{"Speed", "1"}}), {});
  }
  if ((command == "play" || command == "pause" || command == "stop") && words.size() == 1) {
    test_support::Pairs in;
    if (command == "play") {
      in.push_back({"Speed", "1"});
    }
    std::string action = command == "play" ? "Play" : command == "pause" ? "Pause" : "Stop";
    return Report(call(kAVT, action.c_str(), in), {});
  }
  if (command == "state" && words.size() == 1) {
    return Report(call(kAVT, "GetTransportInfo", {}), {"CurrentTransportState"});
  }
  if (command == "position" && words.size() == 1) {
    return Report(call(kAVT, "GetPositionInfo", {}), {"RelTime", "TrackDuration"});
  }
  if (command == "mute" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
    return Report(call(kRCS, "SetMute",
                       {{"Channel", "Master"}, {"DesiredMute", words[1] == "on" ? "1" : "0"}}),
                  {});
  }
  if (command == "volume" && words.size() == 2) {
    return Report(call(kRCS, "SetVolume", {{"Channel", "Master"}, {"DesiredVolume", words[1]}}),
                  {});
  }
  std::fputs(kUsage, stderr);
  return 2;
}
