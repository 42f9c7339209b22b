/*
 * Defines the device the tests host: two SCPD documents, a device description, service setup, and
 * handlers for actions and extra HTTP GET paths. SetupServices builds an evented transport service
 * and a counter service from their SCPD XML, registers each with AddService, and only then seeds
 * their state variables; setupCount_ counts its runs. OnAction dispatches on the action name. Seek
 * stores its unit under lock_ for lastSeekUnit() to read from the test thread. Block signals
 * blockEntered_ and then waits on release_, so a test can hold a handler open and free it with
 * Release().
 */
#include "tests/upnp_sdk/test_device.h"

#include <chrono>

using upnp::sdk::Action;
using upnp::sdk::Result;

namespace upnp_sdk_test {

// Transport SCPD with six actions. Its argument order fixes the order of out arguments in
// responses: GetInfo's are State, Volume, Speed. The allowedValueList entries are the values the
// tests expect a Seek Unit or TransportState to be checked against.
const char kTransportScpd[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\">\r\n"
    "<specVersion><major>1</major><minor>0</minor></specVersion>\r\n"
    "<actionList>\r\n"
    "<action><name>GetInfo</name><argumentList>\r\n"
    "<argument><name>InstanceID</name><direction>in</direction>"
    "<relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable></argument>\r\n"
    "<argument><name>State</name><direction>out</direction>"
    "<relatedStateVariable>TransportState</relatedStateVariable></argument>\r\n"
    "<argument><name>Volume</name><direction>out</direction>"
    "<relatedStateVariable>Volume</relatedStateVariable></argument>\r\n"
    "<argument><name>Speed</name><direction>out</direction>"
    "<relatedStateVariable>TransportPlaySpeed</relatedStateVariable></argument>\r\n"
    "</argumentList></action>\r\n"
    "<action><name>SetVolume</name><argumentList>\r\n"
    "<argument><name>InstanceID</name><direction>in</direction>"
    "<relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable></argument>\r\n"
    "<argument><name>DesiredVolume</name><direction>in</direction>"
    "<relatedStateVariable>Volume</relatedStateVariable></argument>\r\n"
    "</argumentList></action>\r\n"
    "<action><name>Seek</name><argumentList>\r\n"
    "<argument><name>InstanceID</name><direction>in</direction>"
    "<relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable></argument>\r\n"
    "<argument><name>Unit</name><direction>in</direction>"
    "<relatedStateVariable>A_ARG_TYPE_SeekMode</relatedStateVariable></argument>\r\n"
    "<argument><name>Target</name><direction>in</direction>"
    "<relatedStateVariable>A_ARG_TYPE_SeekTarget</relatedStateVariable></argument>\r\n"
    "</argumentList></action>\r\n"
    "<action><name>Fail</name></action>\r\n"
    "<action><name>FailWithError</name><argumentList>\r\n"
    "<argument><name>InstanceID</name><direction>in</direction>"
    "<relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable></argument>\r\n"
    "</argumentList></action>\r\n"
    "<action><name>Block</name></action>\r\n"
    "</actionList>\r\n"
    "<serviceStateTable>\r\n"
    "<stateVariable sendEvents=\"yes\"><name>LastChange</name><dataType>string</dataType>"
    "</stateVariable>\r\n"
    "<stateVariable sendEvents=\"no\"><name>TransportState</name><dataType>string</dataType>"
    "<allowedValueList><allowedValue>STOPPED</allowedValue><allowedValue>PLAYING</allowedValue>"
    "<allowedValue>NO_MEDIA_PRESENT</allowedValue></allowedValueList></stateVariable>\r\n"
    "<stateVariable sendEvents=\"no\"><name>Volume</name><dataType>ui2</dataType>"
    "</stateVariable>\r\n"
    "<stateVariable sendEvents=\"no\"><name>TransportPlaySpeed</name><dataType>string</dataType>"
    "<allowedValueList><allowedValue>1</allowedValue></allowedValueList></stateVariable>\r\n"
    "<stateVariable sendEvents=\"no\"><name>RelativeTimePosition</name>"
    "<dataType>string</dataType></stateVariable>\r\n"
    "<stateVariable sendEvents=\"no\"><name>A_ARG_TYPE_InstanceID</name><dataType>ui4</dataType>"
    "</stateVariable>\r\n"
    "<stateVariable sendEvents=\"no\"><name>A_ARG_TYPE_SeekMode</name><dataType>string</dataType>"
    "<allowedValueList><allowedValue>REL_TIME</allowedValue><allowedValue>TRACK_NR</allowedValue>"
    "</allowedValueList></stateVariable>\r\n"
    "<stateVariable sendEvents=\"no\"><name>A_ARG_TYPE_SeekTarget</name>"
    "<dataType>string</dataType></stateVariable>\r\n"
    "</serviceStateTable>\r\n"
    "</scpd>\r\n";

// Counter SCPD with a single evented variable, Count, and one action that reads it.
const char kCounterScpd[] =
    "<?xml version=\"1.0\"?>\n"
    "<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\">\n"
    "<specVersion><major>1</major><minor>0</minor></specVersion>\n"
    "<actionList><action><name>GetCount</name><argumentList>\n"
    "<argument><name>Count</name><direction>out</direction>"
    "<relatedStateVariable>Count</relatedStateVariable></argument>\n"
    "</argumentList></action></actionList>\n"
    "<serviceStateTable>\n"
    "<stateVariable sendEvents=\"yes\"><name>Count</name><dataType>string</dataType>"
    "</stateVariable>\n"
    "</serviceStateTable>\n"
    "</scpd>\n";

namespace {

// The friendly name contains '<', '>' and '&' so that the description test can check the stack
// escapes them as "&lt;", "&gt;" and "&amp;".
upnp::sdk::DeviceDescription Description() {
  upnp::sdk::DeviceDescription d;
  d.deviceType = kDeviceType;
  d.friendlyName = "Test <Renderer> & Co";
  d.manufacturer = "Test Maker";
  d.manufacturerURL = "http://example.com/";
  d.modelDescription = "Test";
  d.modelName = "Test Renderer";
  d.modelURL = "http://example.com/model";
  d.dlnaDoc = "DMR-1.50";
  return d;
}

}  // namespace

// The description is fixed at construction. Services are built later, in SetupServices.
TestDevice::TestDevice() : DeviceHost(Description()) {}

Result TestDevice::SetupServices() {
  // Atomic, so that setupCount() can be read from the test thread while the stack runs setup
  // elsewhere.
  ++setupCount_;
  auto transport = std::make_shared<upnp::sdk::Service>(this, kServiceType, kServiceId,
                                                        "AVTransport", kLastChangeNs);
  // A rejected SCPD stops the setup, and its Result is passed on unchanged; nothing has been added
  // at that point.
  if (Result r = transport->SetSCPDXML(kTransportScpd); r != Result::kSuccess) {
    return r;
  }
  // The relative event path given here is the one the description test expects to see published as
  // kAvtEvent, with a leading slash.
  transport->SetEventSubURL("AVTransport/AVTransport/event.xml");
  if (Result r = AddService(transport); r != Result::kSuccess) {
    return r;
  }
  // LastChange notifications are limited to one per 200 ms. The moderated-events test checks this
  // by measuring the spacing between notifications.
  transport->SetStateVariableRate("LastChange", std::chrono::milliseconds(200));
  transport->SetStateVariable("TransportState", "NO_MEDIA_PRESENT");
  transport->SetStateVariable("Volume", "100");
  // Adds the Channel="Master" attribute to Volume's entry in LastChange, as in the initial event
  // the tests expect.
  transport->SetStateVariableExtraAttribute("Volume", "Channel", "Master");
  transport->SetStateVariable("TransportPlaySpeed", "1");
  transport->SetStateVariable("RelativeTimePosition", "00:00:00");
  // RelativeTimePosition is changed often by the event test, but it must never show up in
  // LastChange.
  transport->SetIndirectEventing("RelativeTimePosition", false);

  // No LastChange namespace is passed here, and the counter service's Count is expected to arrive
  // directly in its own property rather than inside LastChange.
  auto counter = std::make_shared<upnp::sdk::Service>(
      this, kCounterServiceType, "urn:zemor-test:serviceId:Counter", "Counter");
  if (Result r = counter->SetSCPDXML(kCounterScpd); r != Result::kSuccess) {
    return r;
  }
  if (Result r = AddService(counter); r != Result::kSuccess) {
    return r;
  }
  // Each setup seeds Count with "0" and Volume with "100". A restart therefore brings back these
  // values, not values set earlier through SetVolume.
  counter->SetStateVariable("Count", "0");
  return Result::kSuccess;
}

// Returns kFailure for any name not handled below. That includes "Fail", which sets no error, and
// the tests expect 501 for it.
Result TestDevice::OnAction(Action& action) {
  const std::string& name = action.GetActionName();
  // GetCount shares this branch. SetArgumentsOutFromStateVariable fills the out arguments from
  // state variables, and its Result becomes the action's result.
  if (name == "GetInfo" || name == "GetCount") {
    // Out of SCPD order on purpose: the answer must still follow the SCPD.
    std::string speed;
    action.GetService().GetStateVariableValue("TransportPlaySpeed", speed);
    action.SetArgumentValue("Speed", speed);
    return action.SetArgumentsOutFromStateVariable();
  }
  if (name == "SetVolume") {
    std::string volume;
    // The stack is expected to reject a missing DesiredVolume with 402 before this runs. The raw
    // string is handed to SetStateVariable, which makes the change and triggers LastChange
    // eventing.
    action.GetArgumentValue("DesiredVolume", volume);
    return action.GetService().SetStateVariable("Volume", volume);
  }
  if (name == "Seek") {
    std::string unit;
    action.GetArgumentValue("Unit", unit);
    // The lock guards lastSeekUnit_ against the test thread reading it through lastSeekUnit(). The
    // unit is stored exactly as received, for example "rel_time" when the request used another
    // case.
    std::scoped_lock lock(lock_);
    lastSeekUnit_ = unit;
    return Result::kSuccess;
  }
  if (name == "FailWithError") {
    std::string id;
    action.GetArgumentValue("InstanceID", id);
    // Only the exact string "0" succeeds. "1", "00" or an empty value set error 718 with this
    // description and fail.
    if (id != "0") {
      action.SetError(718, "Not valid InstanceID");
      return Result::kFailure;
    }
    return Result::kSuccess;
  }
  if (name == "Block") {
    // Lets the test know the handler thread is now occupied. The wait gives up after 10 s even if
    // Release() is never called, so a stuck test cannot hold the thread forever.
    blockEntered_.Signal();
    release_.TimedWait(std::chrono::seconds(10));
    return Result::kSuccess;
  }
  return Result::kFailure;
}

Result TestDevice::ProcessHttpGetRequest(const upnp::sdk::HttpGetRequest& request,
                                         upnp::sdk::HttpGetResponse& response) {
  // Only the exact path "/thumb" is served. "/Thumb" and "/thumbnail" get kNoSuchItem, which the
  // tests see as 404.
  if (request.path != "/thumb") {
    return Result::kNoSuchItem;
  }
  auto it = request.query.find("path");
  // A missing or empty path query is also kNoSuchItem.
  if (it == request.query.end() || it->second.empty()) {
    return Result::kNoSuchItem;
  }
  // A path containing "/.." is refused with kFailure (500 in the tests). For example, "a/../b" is
  // refused, while "cover.jpg" passes and is echoed back.
  if (it->second.find("/..") != std::string::npos) {
    return Result::kFailure;
  }
  response.contentType = "text/plain";
  response.body = "thumb:" + it->second;
  return Result::kSuccess;
}

// Returns a copy taken under lock_, so the caller never shares the string with the handler thread.
std::string TestDevice::lastSeekUnit() const {
  std::scoped_lock lock(lock_);
  return lastSeekUnit_;
}

}  // namespace upnp_sdk_test
