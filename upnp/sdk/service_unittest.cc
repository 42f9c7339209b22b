/*
 * Exercises Service's table and LastChange moderation with a ManualTaskRunner serving as both the
 * UPnP runner and the clock. The fixture fills values before attaching the eventing, so they raise
 * no events, and records each published list with its offset from start_.
 */
#include "upnp/sdk/service.h"

#include <gtest/gtest.h>

#include "base/manual_task_runner.h"
#include "upnp/sdk/service_eventing.h"

namespace upnp::sdk {
namespace {

using namespace std::chrono_literals;
using Properties = std::vector<std::pair<std::string, std::string>>;

// LastChange and Direct are evented directly; TransportState, Volume and RelativeTimePosition are
// candidates for LastChange, and A_ARG_TYPE_InstanceID never is.
constexpr char kScpd[] =
    "<?xml version=\"1.0\"?><scpd xmlns=\"urn:schemas-upnp-org:service-1-0\">"
    "<actionList><action><name>GetState</name><argumentList>"
    "<argument><name>State</name><direction>out</direction>"
    "<relatedStateVariable>TransportState</relatedStateVariable></argument>"
    "</argumentList></action></actionList><serviceStateTable>"
    "<stateVariable sendEvents=\"yes\"><name>LastChange</name><dataType>string</dataType>"
    "</stateVariable>"
    "<stateVariable sendEvents=\"no\"><name>TransportState</name><dataType>string</dataType>"
    "<allowedValueList><allowedValue>STOPPED</allowedValue><allowedValue>PLAYING</allowedValue>"
    "</allowedValueList></stateVariable>"
    "<stateVariable sendEvents=\"no\"><name>Volume</name><dataType>ui2</dataType></stateVariable>"
    "<stateVariable sendEvents=\"no\"><name>RelativeTimePosition</name><dataType>string</dataType>"
    "</stateVariable>"
    "<stateVariable sendEvents=\"no\"><name>A_ARG_TYPE_InstanceID</name><dataType>ui4</dataType>"
    "</stateVariable>"
    "<stateVariable sendEvents=\"yes\"><name>Direct</name><dataType>string</dataType>"
    "</stateVariable>"
    "</serviceStateTable></scpd>";

constexpr char kNs[] = "urn:schemas-upnp-org:metadata-1-0/AVT/";

// Wraps inner entries the way ComposeLastChange does for kNs.
std::string Event(const std::string& inner) {
  return std::string("<Event xmlns=\"") + kNs + "\"><InstanceID val=\"0\">" + inner +
         "</InstanceID></Event>";
}

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runner_ = base::ManualTaskRunner::Create();
    service_ =
        std::make_shared<Service>(nullptr, "urn:x:service:T:1", "urn:x:serviceId:T", "T", kNs);
    ASSERT_EQ(service_->SetSCPDXML(kScpd), Result::kSuccess);
    // 200 ms spacing between LastChange notifications, which the moderation test measures.
    ASSERT_EQ(service_->SetStateVariableRate("LastChange", 200ms), Result::kSuccess);
    service_->SetStateVariable("TransportState", "STOPPED");
    service_->SetStateVariable("Volume", "100");
    service_->SetStateVariableExtraAttribute("Volume", "Channel", "Master");
    service_->SetIndirectEventing("RelativeTimePosition", false);
    // The runner is passed again as the clock, so FastForwardBy moves the moderation timing too.
    eventing_ = std::make_shared<ServiceEventing>(service_, runner_, runner_.get());
    eventing_->SetPublishObserverForTesting([this](const Properties& p) {
      published_.push_back({runner_->Now() - start_, p});
    });
    ServiceEventing::Attach(*service_, eventing_);
    start_ = runner_->Now();
  }
  void TearDown() override { ServiceEventing::Detach(*service_); }

  std::shared_ptr<base::ManualTaskRunner> runner_;
  std::shared_ptr<Service> service_;
  std::shared_ptr<ServiceEventing> eventing_;
  base::TimeTicks start_;
  std::vector<std::pair<base::TimeTicks::duration, Properties>> published_;
};

TEST_F(ServiceTest, TableFollowsTheScpd) {
  std::string value;
  EXPECT_EQ(service_->GetStateVariableValue("transportstate", value), Result::kSuccess);
  EXPECT_EQ(value, "STOPPED");
  // Accepted because allowed values ignore case, and stored as written, as the read below shows.
  EXPECT_EQ(service_->SetStateVariable("TransportState", "playing"), Result::kSuccess);
  EXPECT_EQ(service_->SetStateVariable("TransportState", "BOGUS"), Result::kInvalidParameters);
  service_->GetStateVariableValue("TransportState", value);
  EXPECT_EQ(value, "playing");
  EXPECT_EQ(service_->SetStateVariable("Nope", "1"), Result::kNoSuchItem);
  // Volume is sendEvents="no", so it takes no rate.
  EXPECT_EQ(service_->SetStateVariableRate("Volume", 1s), Result::kInvalidParameters);
  EXPECT_EQ(service_->GetStateVariableValue("A_ARG_TYPE_InstanceID", value), Result::kSuccess);
  EXPECT_EQ(value, "");  // SCPD defaults are not applied.
  // Refused because its argument names a state variable the document does not declare.
  EXPECT_EQ(service_->SetSCPDXML("<scpd><actionList><action><name>A</name><argumentList>"
                                 "<argument><name>X</name><direction>in</direction>"
                                 "<relatedStateVariable>Missing</relatedStateVariable>"
                                 "</argument></argumentList></action></actionList></scpd>"),
            Result::kFailure);
}

TEST_F(ServiceTest, InitialEventCarriesEveryIndirectVariableInScpdOrder) {
  std::string value;
  ASSERT_TRUE(eventing_->QueryInitialValue("LastChange", value));
  // SCPD order puts TransportState before Volume; RelativeTimePosition is excluded,
  // A_ARG_TYPE_InstanceID never counts and the two sendEvents variables are not indirect.
  EXPECT_EQ(value, Event("<TransportState val=\"STOPPED\"/><Volume Channel=\"Master\" "
                         "val=\"100\"/>"));
  ASSERT_TRUE(eventing_->QueryInitialValue("Direct", value));
  // A direct variable's initial value is its stored one, here never set.
  EXPECT_EQ(value, "");
}

TEST_F(ServiceTest, LastChangeIsModeratedAndMergesChanges) {
  std::string initial;
  service_->SetStateVariable("Volume", "5");  // Before any subscription: not queued.
  runner_->RunUntilIdle();
  EXPECT_TRUE(published_.empty());
  // Only after this query does tracking start, so the change to 5 above is never published.
  eventing_->QueryInitialValue("LastChange", initial);

  service_->SetStateVariable("Volume", "10");
  service_->SetStateVariable("TransportState", "PLAYING");
  service_->SetStateVariable("Volume", "11");
  service_->SetStateVariable("RelativeTimePosition", "00:00:01");  // Excluded from LastChange.
  // Pass at 0 ms: Volume was queued before TransportState, and the merged LastChange carries the
  // latest values 11 and PLAYING.
  runner_->RunUntilIdle();
  runner_->FastForwardBy(100ms);
  // At 100 ms LastChange was last sent at 0 ms, so it is due at 200 ms and a delayed pass is
  // posted.
  service_->SetStateVariable("Volume", "20");
  service_->SetStateVariable("Volume", "20");  // Unchanged: nothing new.
  runner_->FastForwardBy(300ms);
  // At 400 ms LastChange was last sent at 200 ms, so it is due exactly now; Direct was never
  // published, so both leave in one pass, LastChange first by SCPD order.
  service_->SetStateVariable("Volume", "30");
  service_->SetStateVariable("Direct", "a\"<&");
  runner_->RunUntilIdle();

  ASSERT_EQ(published_.size(), 3u);
  EXPECT_EQ(published_[0].first, 0ms);
  EXPECT_EQ(published_[0].second,
            (Properties{{"LastChange", Event("<Volume Channel=\"Master\" val=\"11\"/>"
                                             "<TransportState val=\"PLAYING\"/>")}}));
  EXPECT_EQ(published_[1].first, 200ms);
  EXPECT_EQ(published_[1].second,
            (Properties{{"LastChange", Event("<Volume Channel=\"Master\" val=\"20\"/>")}}));
  EXPECT_EQ(published_[2].first, 400ms);
  // Direct's value reaches the observer unescaped; only LastChange's content passes through
  // ComposeLastChange's escaping.
  EXPECT_EQ(published_[2].second,
            (Properties{{"LastChange", Event("<Volume Channel=\"Master\" val=\"30\"/>")},
                        {"Direct", "a\"<&"}}));
}

TEST(LastChangeTest, EscapesAttributeValues) {
  // &, < and " are escaped while > and ' are not, and CR, LF and tab become character references.
  EXPECT_EQ(ComposeLastChange("ns", {{"V", {{"Channel", "M"}}, "a&b<c>d\"e'f\r\n\t"}}),
            "<Event xmlns=\"ns\"><InstanceID val=\"0\"><V Channel=\"M\" "
            "val=\"a&amp;b&lt;c>d&quot;e'f&#xD;&#xA;&#x9;\"/></InstanceID></Event>");
}

}  // namespace
}  // namespace upnp::sdk
