// The device-host layer seen from a controller: the stack runs in the renderer namespace, this
// test's main thread acts as the control point in the controller namespace, over real sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/netns.h"
#include "tests/support/upnp_control_point.h"
#include "tests/support/wait_until.h"
#include "tests/upnp_sdk/test_device.h"
#include "upnp/sdk/idle_connection_timeout.h"
#include "upnp/sdk/upnp_stack.h"

namespace upnp_sdk_test {
namespace {

using test_support::NetnsPair;
using upnp::sdk::Result;
using namespace std::chrono_literals;

// The path the transport's eventSubURL is expected to be published as: SetupServices' relative
// path with a leading slash.
constexpr char kAvtEvent[] = "/AVTransport/AVTransport/event.xml";

using test_support::EventNotification;
using test_support::EventSink;
using test_support::HttpExchange;
using test_support::HttpResponse;
using test_support::SoapRequest;
using test_support::SsdpListener;
using test_support::SsdpReply;
using test_support::Url;
using test_support::XmlChildNames;
using test_support::XmlElementText;
using test_support::XmlUnescape;

// Every wait in this suite goes through this helper with the same fixed 10 s and 20 ms arguments.
bool WaitUntil(const std::function<bool()>& condition) {
  return test_support::WaitUntil(condition, 10s, "the stack", 20ms);
}

std::string UrlOf(const Url& server, const std::string& path) {
  // `path` must start with '/' for the resulting URL to be well formed.
  return "http://" + server.host + ":" + std::to_string(server.port) + path;
}

HttpResponse HttpGet(const Url& server, const std::string& path) {
  return test_support::HttpRequest(UrlOf(server, path), "GET");
}

// The SOAP body with the values as given (markup and entities are sent as they stand).
std::string SoapBody(const std::string& serviceType,
                     const std::string& action,
                     const test_support::Pairs& arguments) {
  return test_support::SoapEnvelope(serviceType, action, arguments, /*escapeValues=*/false);
}

// One M-SEARCH (the replies are counted), with MX as given.
std::vector<SsdpReply> MSearch(const std::string& localAddress,
                               const std::string& target,
                               std::chrono::milliseconds listen,
                               const std::string& mx = "1") {
  return test_support::SsdpSearch(localAddress, target, mx, listen, /*sends=*/1);
}

HttpResponse Subscribe(const Url& server, const std::string& path, const std::string& callback) {
  return test_support::SubscribeRequest(UrlOf(server, path), callback);
}

// Descriptors this process holds: the stack's and the test's own.
size_t OpenDescriptors() {
  // Counts entries in /proc/self/fd. Counts are only ever compared with another count taken the
  // same way, so any descriptor the iteration itself holds cancels out.
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

std::string ErrorCode(const HttpResponse& r) {
  // Empty when the body has no SOAP fault. The cases use this to mean success.
  return XmlElementText(r.body, "errorCode");
}

class UPnPSdkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lets the test skip on systems without network namespaces instead of failing.
    ZEMOR_SKIP_IF_NO_NETNS();
    ASSERT_TRUE(net_.Up()) << net_.Error();
    {
      // The stack's UPnP and task threads are created here and inherit the renderer namespace.
      test_support::ScopedNetns renderer(net_.RendererNs());
      ASSERT_TRUE(renderer.ok()) << renderer.error();
      // Guards against a stack that would bind outside the test namespace.
      for (const std::string& address : upnp::sdk::UPnPStack::GetIPAddresses()) {
        ASSERT_EQ(address, NetnsPair::kRendererAddr) << "not inside the test namespace";
      }
      stack_ = std::make_unique<upnp::sdk::UPnPStack>();
    }
    device_ = std::make_shared<TestDevice>();
    ASSERT_EQ(stack_->AddDevice(device_), Result::kSuccess);
    ASSERT_EQ(stack_->Start(), Result::kSuccess);
    // The renderer namespace has one interface, so exactly one location is expected.
    const std::vector<std::string> locations = device_->GetLocations();
    ASSERT_EQ(locations.size(), 1u);
    std::optional<Url> base = test_support::ParseUrl(locations[0]);
    ASSERT_TRUE(base) << locations[0];
    base_ = *base;
    ASSERT_EQ(base_.host, NetnsPair::kRendererAddr);
    ASSERT_EQ(base_.path, "/");
    // The control path is built from the device's UUID and must equal the controlURL in the
    // description.
    control_ = "/AVTransport/" + device_->GetUUID() + "/control.xml";
    // Entered last: from here on, every socket this thread creates is in the controller namespace.
    controller_ = std::make_unique<test_support::ScopedNetns>(net_.ControllerNs());
    ASSERT_TRUE(controller_->ok()) << controller_->error();
  }

  void TearDown() override {
    // Teardown runs in reverse of SetUp. The controller namespace is left before the stack is
    // destroyed and the namespaces are torn down.
    controller_.reset();
    stack_.reset();
    device_.reset();
    net_.Down();
  }

  HttpResponse Call(const std::string& action,
                    const std::vector<std::pair<std::string, std::string>>& arguments) {
    // Sends a SOAP call for `action` to the transport's control URL, with arguments in the given
    // order and values unescaped.
    return HttpExchange(base_,
                        SoapRequest(base_, control_, std::string(kServiceType) + "#" + action,
                                    SoapBody(kServiceType, action, arguments)));
  }

  NetnsPair net_;
  std::unique_ptr<upnp::sdk::UPnPStack> stack_;
  std::shared_ptr<TestDevice> device_;
  Url base_;
  std::string control_;
  std::unique_ptr<test_support::ScopedNetns> controller_;
};

TEST_F(UPnPSdkTest, AnswersEverySearchTargetWithItsLocation) {
  const std::string udn = device_->GetUDN();
  const struct {
    std::string target;
    std::set<std::string> usns;
  } kCases[] = {
      {"ssdp:all",
       {udn + "::upnp:rootdevice", udn, udn + "::" + kDeviceType, udn + "::" + kServiceType,
        udn + "::" + kCounterServiceType}},
      {"upnp:rootdevice", {udn + "::upnp:rootdevice"}},
      {udn, {udn}},
      {kDeviceType, {udn + "::" + kDeviceType}},
      {kServiceType, {udn + "::" + kServiceType}},
      {kCounterServiceType, {udn + "::" + kCounterServiceType}},
      {"UPNP:ROOTDEVICE", {}},  // Search targets are case-sensitive.
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.target);
    std::set<std::string> usns;
    const std::vector<SsdpReply> replies = MSearch(NetnsPair::kControllerAddr, c.target, 1500ms);
    for (const SsdpReply& reply : replies) {
      EXPECT_EQ(reply.Header("location"),
                "http://" + base_.host + ":" + std::to_string(base_.port) + "/");
      EXPECT_EQ(reply.Header("cache-control"), "max-age=1800");
      EXPECT_EQ(reply.headers.count("ext"), 1u);
      usns.insert(reply.Header("usn"));
    }
    EXPECT_EQ(usns, c.usns);
    // The set merges duplicates, so this size check catches a target that was answered twice.
    EXPECT_EQ(replies.size(), c.usns.size()) << "one answer per target";
  }
}

// The HTTP server's accept queue is as long as the system allows, so that a burst of controllers
// connecting at once is not held back by SYN retransmissions.
TEST_F(UPnPSdkTest, ListensWithTheSystemsBacklog) {
  const test_support::RunResult somaxconn =
      test_support::RunCommand({"cat", "/proc/sys/net/core/somaxconn"});
  // The system limit is compared against the backlog that ss reports for the listening socket.
  ASSERT_TRUE(somaxconn.Success());
  // "ss -ltnH": state, Recv-Q, Send-Q (the backlog of a listening socket), local address, peer.
  const test_support::RunResult ss = net_.RunInRenderer({"ss", "-ltnH"});
  ASSERT_TRUE(ss.Success()) << ss.err;
  std::istringstream lines(ss.out);
  std::string state, recvQ, sendQ, local;
  bool found = false;
  while (lines >> state >> recvQ >> sendQ >> local) {
    // Skips the rest of the line (the peer column), up to 4096 characters.
    lines.ignore(1 << 12, '\n');
    // Only the listener at the description URL's host and port is checked.
    if (local == base_.host + ":" + std::to_string(base_.port)) {
      found = true;
      EXPECT_EQ(sendQ, somaxconn.out.substr(0, somaxconn.out.find('\n')));
    }
  }
  EXPECT_TRUE(found) << ss.out;
}

// MX 1 is answered at once: every answer of an ssdp:all search arrives within half a second
// (answers spread over [0, MX) s would mostly miss it). An MX that is not a number gets none.
TEST_F(UPnPSdkTest, AnswersMx1AtOnceAndIgnoresBadMx) {
  // Five, the same USNs as the ssdp:all case above, all within 500 ms.
  EXPECT_EQ(MSearch(NetnsPair::kControllerAddr, "ssdp:all", 500ms).size(), 5u);
  EXPECT_TRUE(MSearch(NetnsPair::kControllerAddr, "ssdp:all", 1500ms, "1x").empty());
  // An empty MX is refused as well, even for a single-target search.
  EXPECT_TRUE(MSearch(NetnsPair::kControllerAddr, "upnp:rootdevice", 1500ms, "").empty());
}

TEST_F(UPnPSdkTest, ServesDescriptionScpdAndExactExtraPaths) {
  const HttpResponse description = HttpGet(base_, "/");
  ASSERT_EQ(description.status, 200);
  EXPECT_EQ(description.Header("content-type"), "text/xml; charset=\"utf-8\"");
  EXPECT_EQ(description.Header("connection"), "close");
  EXPECT_FALSE(description.Header("server").empty());
  EXPECT_EQ(XmlElementText(description.body, "UDN"), device_->GetUDN());
  // The raw description text must hold the escaped friendly name, since XmlElementText does not
  // unescape.
  EXPECT_EQ(XmlElementText(description.body, "friendlyName"), "Test &lt;Renderer&gt; &amp; Co");
  EXPECT_EQ(XmlElementText(description.body, "eventSubURL"), kAvtEvent);
  EXPECT_EQ(XmlElementText(description.body, "controlURL"), control_);
  const std::string scpdUrl = XmlElementText(description.body, "SCPDURL");
  EXPECT_EQ(scpdUrl, "/AVTransport/" + device_->GetUUID() + "/scpd.xml");

  // HEAD sends no port in Host. Its Content-Length must equal the GET body's size, with no body
  // sent.
  const HttpResponse head =
      HttpExchange(base_, "HEAD / HTTP/1.1\r\nHost: " + base_.host + "\r\n\r\n");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("content-length"), std::to_string(description.body.size()));
  EXPECT_TRUE(head.body.empty());

  // The upper-cased SCPD path is still served, while "/Thumb" below is not. SCPD paths match
  // regardless of case; extra paths match exactly.
  std::string upperScpd = scpdUrl;
  std::transform(upperScpd.begin(), upperScpd.end(), upperScpd.begin(), ::toupper);
  const struct {
    std::string path;
    int status;
    std::string body;
  } kCases[] = {
      {"/?x=1", 200, description.body},
      {scpdUrl, 200, kTransportScpd},
      {upperScpd, 200, kTransportScpd},
      {"/thumb?path=cover.jpg", 200, "thumb:cover.jpg"},
      {"/thumb?path=a/../b", 500, ""},
      {"/thumb", 404, ""},
      {"/thumbnail?path=x", 404, ""},
      {"/Thumb?path=x", 404, ""},
      {"/" + device_->GetUUID() + ".xml", 404, ""},
      {"/etc/passwd", 404, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const HttpResponse r = HttpGet(base_, c.path);
    EXPECT_EQ(r.status, c.status);
    // The body is compared only for successful cases.
    if (c.status == 200) {
      EXPECT_EQ(r.body, c.body);
    }
  }
}

TEST_F(UPnPSdkTest, AnswersActionsWithOutArgumentsInScpdOrderOrWithTheirError) {
  const HttpResponse info = Call("GetInfo", {{"InstanceID", "0"}});
  ASSERT_EQ(info.status, 200) << info.body;
  // Out arguments come in SCPD order even though the handler sets Speed first.
  EXPECT_EQ(XmlChildNames(info.body, "u:GetInfoResponse"),
            (std::vector<std::string>{"State", "Volume", "Speed"}));
  EXPECT_EQ(XmlElementText(info.body, "State"), "NO_MEDIA_PRESENT");
  EXPECT_EQ(XmlElementText(info.body, "Volume"), "100");

  // InstanceID "1" is not "0", so the handler sets error 718 and its description.
  const HttpResponse failed = Call("FailWithError", {{"InstanceID", "1"}});
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(ErrorCode(failed), "718");
  EXPECT_EQ(XmlElementText(failed.body, "errorDescription"), "Not valid InstanceID");

  // A value set on any thread is read back at once.
  ASSERT_EQ(Call("SetVolume", {{"InstanceID", "0"}, {"DesiredVolume", "42"}}).status, 200);
  // The Volume written by SetVolume is read back in the very next GetInfo.
  EXPECT_EQ(XmlElementText(Call("GetInfo", {{"InstanceID", "0"}}).body, "Volume"), "42");
}

TEST_F(UPnPSdkTest, RefusesBadRequestsAndKeepsAnswering) {
  const std::string soapAction = std::string(kServiceType) + "#GetInfo";
  const std::string getInfo = SoapBody(kServiceType, "GetInfo", {{"InstanceID", "0"}});
  const std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
      "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>" +
      SoapBody(kServiceType, "GetInfo", {{"InstanceID", "&c;"}}).substr(38);
  const std::string huge =
      SoapBody(kServiceType, "GetInfo", {{"InstanceID", "0"}, {"Pad", std::string(300000, 'x')}});
  std::string wrongHost = SoapRequest(base_, control_, soapAction, getInfo);
  // Only the host name in the Host header is replaced; the port after it stays.
  wrongHost.replace(wrongHost.find("Host: ") + 6, base_.host.size(), "renderer.example");
  const struct {
    const char* name;
    std::string request;
    int status;
    std::string errorCode;
  } kCases[] = {
      {"unknown action",
       SoapRequest(base_, control_, std::string(kServiceType) + "#Bogus",
                   SoapBody(kServiceType, "Bogus", {})),
       500, "401"},
      {"missing argument",
       SoapRequest(base_, control_, std::string(kServiceType) + "#SetVolume",
                   SoapBody(kServiceType, "SetVolume", {{"InstanceID", "0"}})),
       500, "402"},
      {"value outside the allowed list",
       SoapRequest(base_, control_, std::string(kServiceType) + "#Seek",
                   SoapBody(kServiceType, "Seek",
                            {{"InstanceID", "0"}, {"Unit", "FRAME"}, {"Target", "1"}})),
       500, "701"},
      {"allowed value in another case",
       SoapRequest(base_, control_, std::string(kServiceType) + "#Seek",
                   SoapBody(kServiceType, "Seek",
                            {{"InstanceID", "0"}, {"Unit", "rel_time"}, {"Target", "1"}})),
       200, ""},
      {"failure without an error",
       SoapRequest(base_, control_, std::string(kServiceType) + "#Fail",
                   SoapBody(kServiceType, "Fail", {})),
       500, "501"},
      {"action and argument names in another case",
       SoapRequest(base_, control_, std::string(kServiceType) + "#getinfo",
                   SoapBody(kServiceType, "getinfo", {{"instanceid", "0"}})),
       200, ""},
      {"extra argument",
       SoapRequest(base_, control_, soapAction,
                   SoapBody(kServiceType, "GetInfo", {{"Extra", "1"}, {"InstanceID", "0"}})),
       200, ""},
      {"body above the limit", SoapRequest(base_, control_, soapAction, huge), 413, ""},
      {"entity declarations", SoapRequest(base_, control_, soapAction, bomb), 400, ""},
      {"wrong Host header", wrongHost, 412, ""},
      {"not XML", SoapRequest(base_, control_, soapAction, "<s:Envelope><<<"), 412, ""},
      {"POST elsewhere", SoapRequest(base_, "/control", soapAction, getInfo), 500, ""},
  };
  // Every case goes over a fresh connection, and each expects a status together with a SOAP
  // errorCode ("" when none).
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const HttpResponse r = HttpExchange(base_, c.request);
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(ErrorCode(r), c.errorCode);
  }
  // The lower-case Unit was accepted, and the handler received it unchanged.
  EXPECT_EQ(device_->lastSeekUnit(), "rel_time");
  // After all the refusals the stack must still answer a normal call.
  EXPECT_EQ(Call("GetInfo", {{"InstanceID", "0"}}).status, 200);
}

// Controllers that send part of a request and then nothing hold neither the UPnP thread nor a
// task thread (more of them than task threads), and their connections go when they do.
TEST_F(UPnPSdkTest, StalledClientsBlockNoRequestAndLeaveNothingBehind) {
  const size_t baseline = OpenDescriptors();
  {
    const std::string headers = "POST " + control_ + " HTTP/1.1\r\nHost: " + base_.host + ":" +
                                std::to_string(base_.port) + "\r\nSOAPACTION: \"";
    std::vector<std::unique_ptr<test_support::StalledRequest>> stalled;
    // Sixteen connections: even ones send only "POST /A" (the first 7 characters); odd ones stop
    // inside the SOAPACTION value.
    for (int i = 0; i < 16; ++i) {
      stalled.push_back(std::make_unique<test_support::StalledRequest>(
          base_, i % 2 == 0 ? headers.substr(0, 7) : headers));
      ASSERT_TRUE(stalled.back()->ok());
    }
    // Both ends of every stalled connection live in this process once the stack accepted them.
    ASSERT_TRUE(WaitUntil([&] { return OpenDescriptors() >= baseline + 2 * stalled.size(); }));
    EXPECT_EQ(Call("GetInfo", {{"InstanceID", "0"}}).status, 200);
    EXPECT_EQ(HttpGet(base_, "/").status, 200);
  }
  // Leaving the scope closes the client ends. The count returns to the baseline only once the
  // stack has closed its ends as well.
  EXPECT_TRUE(WaitUntil([&] { return OpenDescriptors() <= baseline; }));
}

// A client that stops halfway, or never sends a byte, is cut off once its connection has been
// idle for the limit; the stack keeps nothing of it.
TEST_F(UPnPSdkTest, IdleConnectionsAreClosedAfterTheLimit) {
  // Sets a 1 s idle limit, and the destructor sets 0 s again even when an ASSERT returns early
  // from the test.
  struct ShortLimit {
    ShortLimit() { upnp::sdk::SetIdleConnectionTimeoutForTesting(1s); }
    ~ShortLimit() { upnp::sdk::SetIdleConnectionTimeoutForTesting(0s); }
  } shortLimit;
  const size_t baseline = OpenDescriptors();
  test_support::StalledRequest halfway(base_, "POST " + control_ + " HTTP/1.1\r\nHost: ");
  test_support::StalledRequest silent(base_, "");
  ASSERT_TRUE(halfway.ok() && silent.ok());
  // Two connections with two ends each give baseline + 4.
  ASSERT_TRUE(WaitUntil([&] { return OpenDescriptors() >= baseline + 4; }));
  // The stack closes its ends; the clients' ends stay open in this process.
  EXPECT_TRUE(WaitUntil([&] { return OpenDescriptors() <= baseline + 2; }));
  EXPECT_EQ(Call("GetInfo", {{"InstanceID", "0"}}).status, 200);
}

TEST_F(UPnPSdkTest, BlockedHandlerStallsNeitherOtherRequestsNorStop) {
  HttpResponse blocked;
  // The call runs on its own thread because it does not return until the handler is released or
  // the stack stops.
  std::thread client([&] { blocked = Call("Block", {}); });
  ASSERT_TRUE(device_->blockEntered().TimedWait(5s));
  EXPECT_EQ(Call("GetInfo", {{"InstanceID", "0"}}).status, 200);
  EXPECT_EQ(HttpGet(base_, "/").status, 200);
  // Stopping closes the pending request's connection; the handler's late result is dropped.
  ASSERT_EQ(stack_->Stop(), Result::kSuccess);
  client.join();
  // Status 0 is HttpResponse's default, meaning no answer was read before the connection ended.
  EXPECT_EQ(blocked.status, 0) << "no answer";
  // Release comes before the restart, so the second Block's wait on release_ can end and its call
  // can be answered.
  device_->Release();
  ASSERT_EQ(stack_->Start(), Result::kSuccess);
  HttpResponse again;
  std::thread second([&] { again = Call("Block", {}); });
  second.join();
  EXPECT_EQ(again.status, 200);
}

TEST_F(UPnPSdkTest, EventsInitialStateThenModeratedLastChange) {
  EventSink sink;
  ASSERT_TRUE(sink.Start(NetnsPair::kControllerAddr));
  const HttpResponse subscribed = Subscribe(base_, kAvtEvent, sink.CallbackUrl());
  ASSERT_EQ(subscribed.status, 200);
  // The stack is expected to grant 300 seconds in its answer.
  EXPECT_EQ(subscribed.Header("timeout"), "Second-300");
  ASSERT_TRUE(sink.WaitForCount(1, 5s));
  const EventNotification initial = sink.Events()[0];
  // The initial notification has SEQ 0 and lists every LastChange variable, with Volume carrying
  // its Channel attribute, but never RelativeTimePosition.
  EXPECT_EQ(initial.seq, 0);
  EXPECT_EQ(XmlUnescape(XmlElementText(initial.body, "LastChange")),
            "<Event xmlns=\"urn:schemas-upnp-org:metadata-1-0/AVT/\"><InstanceID val=\"0\">"
            "<TransportState val=\"NO_MEDIA_PRESENT\"/><Volume Channel=\"Master\" val=\"100\"/>"
            "<TransportPlaySpeed val=\"1\"/></InstanceID></Event>");
  sink.Clear();

  // A burst of changes from a non-UPnP thread: 30 volume steps 20 ms apart.
  std::shared_ptr<upnp::sdk::Service> avt = device_->FindServiceByType(kServiceType);
  ASSERT_TRUE(avt);
  ASSERT_EQ(avt->SetStateVariable("TransportState", "PLAYING"), Result::kSuccess);
  for (int volume = 1; volume <= 30; ++volume) {
    ASSERT_EQ(avt->SetStateVariable("Volume", std::to_string(volume)), Result::kSuccess);
    // RelativeTimePosition changes along with Volume, but has indirect eventing turned off and
    // must never appear in LastChange.
    avt->SetStateVariable("RelativeTimePosition", "00:00:0" + std::to_string(volume % 10));
    std::this_thread::sleep_for(20ms);
  }
  // "BOGUS" is not in TransportState's allowed list, so it is refused and PLAYING stays.
  EXPECT_EQ(avt->SetStateVariable("TransportState", "BOGUS"), Result::kInvalidParameters);
  // Waits until the last notification carries the final volume, 30.
  ASSERT_TRUE(WaitUntil([&] {
    const auto events = sink.Events();
    return !events.empty() &&
           XmlUnescape(events.back().body).find("Volume Channel=\"Master\" val=\"30\"") !=
               std::string::npos;
  }));
  const std::vector<EventNotification> events = sink.Events();
  // 600 ms of changes at a 200 ms rate: a handful of notifications, not 30.
  EXPECT_LE(events.size(), 6u);
  EXPECT_GE(events.size(), 2u);
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string lastChange = XmlUnescape(XmlElementText(events[i].body, "LastChange"));
    // After the initial SEQ 0, notifications count 1, 2, 3 and so on with no gap.
    EXPECT_EQ(events[i].seq, static_cast<int>(i) + 1);
    EXPECT_EQ(lastChange.find("RelativeTimePosition"), std::string::npos);
    // Each variable once, with its latest value.
    const size_t first = lastChange.find("<Volume ");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(lastChange.find("<Volume ", first + 1), std::string::npos);
    if (i > 0) {
      // Sent at least 200 ms apart; the receiving side adds its own delivery jitter.
      EXPECT_GE(events[i].at - events[i - 1].at, 100ms);
    }
  }
  // The average spacing must be at least 150 ms: 4 events over 480 ms give 160 ms.
  EXPECT_GE((events.back().at - events.front().at) / (events.size() - 1), 150ms);
  // The first moderated notification must carry PLAYING, which was set just before the burst.
  EXPECT_NE(XmlUnescape(events[0].body).find("<TransportState val=\"PLAYING\"/>"),
            std::string::npos);
}

TEST_F(UPnPSdkTest, EventsDirectVariablesAndRefusesForeignCallbacks) {
  EventSink sink;
  ASSERT_TRUE(sink.Start(NetnsPair::kControllerAddr));
  const std::string counterEvent = "/Counter/" + device_->GetUUID() + "/event.xml";
  ASSERT_EQ(Subscribe(base_, counterEvent, sink.CallbackUrl()).status, 200);
  ASSERT_TRUE(sink.WaitForCount(1, 5s));
  // Count is evented directly, so its value is read straight from its own element.
  EXPECT_EQ(XmlElementText(sink.Events()[0].body, "Count"), "0");
  device_->FindServiceByType(kCounterServiceType)->SetStateVariable("Count", "7");
  ASSERT_TRUE(sink.WaitForCount(2, 5s));
  EXPECT_EQ(XmlElementText(sink.Events()[1].body, "Count"), "7");

  for (const std::string& callback :
       {std::string("http://") + NetnsPair::kControllerAddr2 + ":4000/e",
        std::string("https://") + NetnsPair::kControllerAddr + ":4000/e"}) {
    SCOPED_TRACE(callback);
    // A callback on another controller address, and an https callback, are both refused with 412.
    EXPECT_EQ(Subscribe(base_, kAvtEvent, callback).status, 412);
  }
  // An event path that matches no service is answered with 400.
  EXPECT_EQ(Subscribe(base_, "/AVTransport/Elsewhere/event.xml", sink.CallbackUrl()).status, 400);
}

TEST_F(UPnPSdkTest, RestartSaysByebyeKeepsUuidAndSetsServicesUpAfresh) {
  ASSERT_EQ(Call("SetVolume", {{"InstanceID", "0"}, {"DesiredVolume", "42"}}).status, 200);
  SsdpListener listener(NetnsPair::kControllerAddr);
  ASSERT_TRUE(listener.ok());
  // Discards announcements that arrived before the stop, so only the stop's messages are counted.
  listener.Drain(100ms);
  ASSERT_EQ(stack_->Stop(), Result::kSuccess);
  EXPECT_TRUE(device_->GetLocations().empty());
  std::set<std::string> byebyes;
  for (const auto& message : listener.Drain(500ms)) {
    if (message.Header("nts") == "ssdp:byebye") {
      byebyes.insert(message.Header("usn"));
    }
  }
  // Five byebyes, one for each USN that ssdp:all reported.
  EXPECT_EQ(byebyes.size(), 5u);
  EXPECT_TRUE(byebyes.count(device_->GetUDN() + "::upnp:rootdevice"));
  // Stopping twice is refused rather than repeated.
  EXPECT_EQ(stack_->Stop(), Result::kInvalidState);

  ASSERT_EQ(stack_->Start(), Result::kSuccess);
  // SetupServices runs again on restart, which is why Volume reads 100 instead of the 42 set
  // before.
  EXPECT_EQ(device_->setupCount(), 2);
  ASSERT_EQ(device_->GetLocations().size(), 1u);
  const Url again = test_support::ParseUrl(device_->GetLocations()[0]).value_or(Url{});
  // The restarted server keeps its port and answers with the same UDN.
  EXPECT_EQ(again.port, base_.port);
  EXPECT_EQ(XmlElementText(HttpGet(again, "/").body, "UDN"), device_->GetUDN());
  EXPECT_EQ(XmlElementText(Call("GetInfo", {{"InstanceID", "0"}}).body, "Volume"), "100");
}

TEST_F(UPnPSdkTest, ServesEachInterfaceWithItsOwnLocation) {
  ASSERT_TRUE(net_.AddInterface()) << net_.Error();
  ASSERT_TRUE(WaitUntil([&] { return device_->GetLocations().size() == 2; }));
  const struct {
    const char* controllerAddress;
    const char* rendererAddress;
  } kCases[] = {
      {NetnsPair::kControllerAddr, NetnsPair::kRendererAddr},
      {NetnsPair::kControllerAddr2, NetnsPair::kRendererAddr2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.controllerAddress);
    // Each controller address has to get its single reply from the renderer address on its own
    // link.
    const auto replies = MSearch(c.controllerAddress, "upnp:rootdevice", 1500ms);
    ASSERT_EQ(replies.size(), 1u);
    const Url location = test_support::ParseUrl(replies[0].Header("location")).value_or(Url{});
    EXPECT_EQ(location.host, c.rendererAddress);
    EXPECT_EQ(XmlElementText(HttpGet(location, "/").body, "UDN"), device_->GetUDN());
  }
  ASSERT_TRUE(net_.RemoveInterface()) << net_.Error();
  ASSERT_TRUE(WaitUntil([&] { return device_->GetLocations().size() == 1; }));
  // Once the second interface is gone, the remaining location is exactly the original one.
  EXPECT_EQ(device_->GetLocations()[0],
            "http://" + base_.host + ":" + std::to_string(base_.port) + "/");
}

}  // namespace
}  // namespace upnp_sdk_test
