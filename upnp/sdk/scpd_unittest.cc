/*
 * Checks the SCPD parser, the allowed-value rule and the SOAP argument reader against a small Seek
 * service, then runs CheckArguments over argument lists to pin the code each gap yields.
 */
#include "upnp/sdk/scpd.h"

#include <gtest/gtest.h>

#include "upnp/sdk/soap_request.h"

namespace upnp::sdk {
namespace {

// Two Seek arguments share A_ARG_TYPE_SeekMode, a string variable whose first allowed value is
// written with spaces; the test below expects it stored as "REL_TIME", so allowed values are
// trimmed when parsed.
constexpr char kScpd[] =
    "<?xml version=\"1.0\"?>\r\n<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\">"
    "<actionList><action><name>Seek</name><argumentList>"
    "<argument><name>InstanceID</name><direction>in</direction>"
    "<relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable></argument>"
    "<argument><name>Unit</name><direction>in</direction>"
    "<relatedStateVariable>A_ARG_TYPE_SeekMode</relatedStateVariable></argument>"
    "<argument><name>Position</name><direction>out</direction>"
    "<relatedStateVariable>A_ARG_TYPE_SeekMode</relatedStateVariable></argument>"
    "</argumentList></action></actionList><serviceStateTable>"
    "<stateVariable sendEvents=\"no\"><name>A_ARG_TYPE_InstanceID</name>"
    "<dataType>ui4</dataType></stateVariable>"
    "<stateVariable sendEvents=\"no\"><name>A_ARG_TYPE_SeekMode</name><dataType>string</dataType>"
    "<allowedValueList><allowedValue> REL_TIME </allowedValue><allowedValue>TRACK_NR"
    "</allowedValue></allowedValueList></stateVariable>"
    "</serviceStateTable></scpd>";

TEST(ScpdTest, ParsesActionsAndVariablesAndRefusesUnsafeDocuments) {
  std::optional<Scpd> scpd = ParseScpd(kScpd);
  ASSERT_TRUE(scpd);
  // The lower-case query still finds the action declared as "Seek".
  const ScpdAction* seek = scpd->FindAction("seek");
  ASSERT_TRUE(seek);
  ASSERT_EQ(seek->arguments.size(), 3u);
  EXPECT_TRUE(seek->arguments[2].out);
  const ScpdStateVariable* mode = scpd->FindStateVariable("A_ARG_TYPE_SeekMode");
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->allowedValues, (std::vector<std::string>{"REL_TIME", "TRACK_NR"}));

  // Refused inputs: empty text, an unclosed <scpd>, a root other than <scpd>, and a DTD declaring
  // an entity.
  for (const char* bad :
       {"", "<scpd>", "<root/>", "<!DOCTYPE scpd [<!ENTITY e \"x\">]><scpd>&e;</scpd>"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseScpd(bad));
  }
}

TEST(ScpdTest, AllowedValuesIgnoreCaseAndCheckEachListToken) {
  const ScpdStateVariable mode{"M", "string", false, {"REL_TIME", "TRACK_NR"}};
  // The ui4 variable's list is not consulted, so "7" passes although only "1" is listed.
  const ScpdStateVariable number{"N", "ui4", false, {"1"}};
  // An empty value fails, "REL_TIME,FRAME" fails on its second token, and " REL_TIME" passes
  // because tokens are trimmed.
  const struct {
    const ScpdStateVariable* variable;
    const char* value;
    bool allowed;
  } kCases[] = {
      {&mode, "REL_TIME", true},
      {&mode, "rel_time", true},
      {&mode, "REL_TIME, TRACK_NR", true},
      {&mode, "REL_TIME,FRAME", false},
      {&mode, "", false},
      {&mode, " REL_TIME", true},
      {&number, "7", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(IsAllowedValue(*c.variable, c.value), c.allowed);
  }
}

TEST(SoapRequestTest, ReadsArgumentsAndChecksThemInOrder) {
  const std::string body =
      "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<s:Body><u:Seek xmlns:u=\"urn:x\"><instanceid>0</instanceid><Extra/>"
      "<Unit> a&amp;b </Unit></u:Seek></s:Body></s:Envelope>";
  auto arguments = ParseSoapArguments(body);
  ASSERT_TRUE(arguments);
  // Element names keep their case and order, the empty <Extra/> reads as "", &amp; is decoded and
  // the spaces around the Unit value are kept.
  EXPECT_EQ(*arguments, (std::vector<std::pair<std::string, std::string>>{
                            {"instanceid", "0"}, {"Extra", ""}, {"Unit", " a&b "}}));
  // Malformed markup and a DTD are both refused.
  EXPECT_FALSE(ParseSoapArguments("<s:Envelope><<<"));
  EXPECT_FALSE(ParseSoapArguments("<!DOCTYPE x [<!ENTITY a \"b\">]><Envelope/>"));

  std::optional<Scpd> scpd = ParseScpd(kScpd);
  ASSERT_TRUE(scpd);
  const ScpdAction& seek = *scpd->FindAction("Seek");
  // Codes seen here: 0 when every argument is present and allowed, 402 when Unit is absent, 701
  // when Unit's value is outside the allowed list; names match ignoring case and an extra argument
  // such as "Other" is ignored.
  const struct {
    std::vector<std::pair<std::string, std::string>> arguments;
    int code;
  } kCases[] = {
      {{{"InstanceID", "0"}, {"Unit", "TRACK_NR"}}, 0},
      {{{"unit", "track_nr"}, {"INSTANCEID", "0"}, {"Other", "x"}}, 0},
      {{{"InstanceID", "0"}}, 402},
      {{{"InstanceID", "0"}, {"Unit", "FRAME"}}, 701},
      {{{"Unit", "FRAME"}}, 701},  // The allowed-value check comes first.
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CheckArguments(*scpd, seek, c.arguments).code, c.code);
  }
}

}  // namespace
}  // namespace upnp::sdk
