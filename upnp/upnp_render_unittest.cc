/*
 * Exercises the renderer's action handling end to end without a network. Each fixture builds a
 * UPnPRender with only its services set up, points it at a UPnPRenderService's delegate, and gives
 * that service a FakePlayer that logs every command. Actions are built from the services' own
 * descriptions and passed straight to OnAction; then the result, error code, out arguments and
 * state variables are compared with what is expected. The tests cover transport-state rules,
 * revocation, relay order to the player and the observers, seek saturation, behaviour without a
 * player or delegate, volume and mute parsing, the friendly name and the thumbnail path checks.
 */
#include "upnp/upnp_render.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "upnp/sdk/action.h"
#include "upnp/sdk/service.h"
#include "upnp/upnp_render_control.h"
#include "upnp/upnp_render_delegate.h"
#include "upnp/upnp_render_description.h"
#include "upnp/upnp_render_observer.h"
#include "upnp/upnp_render_player.h"
#include "upnp/upnp_render_service.h"

namespace upnp {
namespace {

using sdk::Result;

// A player that answers from plain fields and records what it was asked.
class FakePlayer : public UPnPRenderPlayer {
 public:
  // canPlay drives the relay's SetUri check. Every command is appended to calls as text, so tests
  // compare whole sequences.
  bool CanPlay() override { return canPlay; }
  void SetUri(const std::string& u, const std::string& m) override {
    calls.push_back("SetUri " + u + " " + m);
  }
  void Play() override { calls.push_back("Play"); }
  void Pause() override { calls.push_back("Pause"); }
  void Stop() override { calls.push_back("Stop"); }
  void SetVolume(int v) override { calls.push_back("SetVolume " + std::to_string(v)); }
  void Seek(base::MediaTime p) override { calls.push_back("Seek " + std::to_string(p)); }
  void SetMute(bool m) override { calls.push_back(m ? "SetMute 1" : "SetMute 0"); }
  // For each state letter, exactly one of the three state queries is true.
  bool IsPlaying() override { return state == 'p'; }
  bool IsPaused() override { return state == 'z'; }
  bool IsStopped() override { return state == 's'; }
  bool IsMute() override { return false; }
  base::MediaTime GetPosition() override { return position; }
  int GetVolume() override { return volume; }
  base::MediaTime GetDuration() override { return duration; }

  bool canPlay = true;
  char state = 's';  // 'p' playing, 'z' paused, 's' stopped.
  base::MediaTime position = 0;
  base::MediaTime duration = 0;
  int volume = 42;
  std::vector<std::string> calls;
};

// One action's outcome: OnAction's result, the error code the action was left with (0 when none
// was set, as the mute cases expect), and its out arguments by name.
struct Answer {
  Result result;
  int errorCode;
  std::map<std::string, std::string> out;
};

class UPnPRenderTest : public testing::Test {
 protected:
  // The service is never started, so no stack exists. The renderer only sets up its services and
  // borrows the service's relay as its delegate, with the fake player behind it.
  void SetUp() override {
    render_ = std::make_shared<UPnPRender>();
    ASSERT_EQ(render_->SetupServices(), Result::kSuccess);
    service_.SetPlayer(&player_);
    render_->SetDelegate(service_.GetDelegate());
  }

  // Looks up the service by type and the action by name in that service's description, then runs
  // the action as if a remote controller had sent it. The error code and out arguments are read
  // only after OnAction returns.
  Answer Invoke(const char* serviceType,
                const char* name,
                std::vector<std::pair<std::string, std::string>> args) {
    std::shared_ptr<sdk::Service> service = render_->FindServiceByType(serviceType);
    const sdk::ScpdAction* desc = service->GetScpd()->FindAction(name);
    EXPECT_NE(desc, nullptr) << name;
    sdk::Action action(service, desc, std::move(args), "192.0.2.2");
    Answer answer{render_->OnAction(action), action.GetErrorCode(), {}};
    for (auto& [n, v] : action.GetOutArguments()) {
      answer.out[n] = v;
    }
    return answer;
  }
  Answer Avt(const char* name, std::vector<std::pair<std::string, std::string>> args = {}) {
    // Every AVTransport action takes InstanceID first; these tests use 0, and the revocation test
    // shows id 1 refused with 718.
    args.insert(args.begin(), {"InstanceID", "0"});
    return Invoke(kAVTransportType, name, std::move(args));
  }
  std::string Var(const char* serviceType, const char* name) {
    std::string value;
    render_->FindServiceByType(serviceType)->GetStateVariableValue(name, value);
    return value;
  }

  FakePlayer player_;
  UPnPRenderService service_;
  std::shared_ptr<UPnPRender> render_;
};

// The transport state follows a controller's Play and the player's reports, never a
// SetAVTransportURI, Pause or Stop action by itself.
TEST_F(UPnPRenderTest, TransportStateFollowsPlayAndPlayerReports) {
  // The control shares the renderer. Its On... calls stand for reports from the player, and its
  // Revoke and Allow calls for changes in access.
  UPnPRenderControl control(render_.get());
  const struct {
    const char* step;
    std::function<void()> run;
    const char* state;
  } kSteps[] = {
      {"set up", [] {}, "NO_MEDIA_PRESENT"},
      {"SetAVTransportURI",
       [&] {
         Avt("SetAVTransportURI", {{"CurrentURI", "u"}, {"CurrentURIMetaData", ""}});
       },
       "NO_MEDIA_PRESENT"},
      {"Play",
       [&] {
         Avt("Play", {{"Speed", "1"}});
       },
       "PLAYING"},
      {"player paused", [&] { control.OnPlayStateChanged(true); }, "PAUSED_PLAYBACK"},
      {"Stop action", [&] { Avt("Stop"); }, "PAUSED_PLAYBACK"},
      {"player stopped", [&] { control.OnStopped(); }, "STOPPED"},
      {"player playing", [&] { control.OnPlayStateChanged(false); }, "PLAYING"},
      {"Pause action",
       [&] {
         player_.state = 'p';
         Avt("Pause");
       },
       "PLAYING"},
      {"revoked", [&] { control.Revoke(); }, "STOPPED"},
      {"Play refused",
       [&] {
         Avt("Play", {{"Speed", "1"}});
       },
       "STOPPED"},
      {"allowed, Play",
       [&] {
         control.Allow();
         Avt("Play", {{"Speed", "1"}});
       },
       "PLAYING"},
  };
  // After each step, the state variable and GetTransportInfo must agree. Trace: SetAVTransportURI
  // leaves NO_MEDIA_PRESENT, Play gives PLAYING, and a paused report gives PAUSED_PLAYBACK. A Stop
  // action changes nothing until the player reports that it stopped. A Pause action while the
  // player still plays keeps PLAYING.
  for (const auto& s : kSteps) {
    SCOPED_TRACE(s.step);
    s.run();
    EXPECT_EQ(Var(kAVTransportType, "TransportState"), s.state);
    Answer info = Avt("GetTransportInfo");
    if (info.errorCode != 721) {  // While revoked, queries are refused too.
      EXPECT_EQ(info.out["CurrentTransportState"], s.state);
    }
  }
}

TEST_F(UPnPRenderTest, RevokeRefusesEveryActionAndMarksRevocationOnPushes) {
  UPnPRenderControl control(render_.get());
  Avt("SetAVTransportURI", {{"CurrentURI", "u"}, {"CurrentURIMetaData", ""}});
  // A pushed URI makes the control non-idle; Revoke returns it to idle and sets DRMState.
  EXPECT_FALSE(control.IsIdle());
  control.Revoke();
  EXPECT_TRUE(control.IsIdle());
  EXPECT_EQ(Var(kAVTransportType, "DRMState"), "DEVICE_REVOCATION");
  // DRMState is reset to OK so the next steps show which refused actions set it again.
  render_->FindServiceByType(kAVTransportType)->SetStateVariable("DRMState", "OK");

  // A refused query answers 721 but leaves DRMState alone, whereas the refused push below sets it
  // back to DEVICE_REVOCATION.
  Answer query = Avt("GetTransportInfo");
  EXPECT_EQ(query.result, Result::kPermissionDenied);
  EXPECT_EQ(query.errorCode, 721);
  EXPECT_EQ(Var(kAVTransportType, "DRMState"), "OK");  // A query does not mark it.
  // RenderingControl actions are refused as well, not only AVTransport ones.
  Answer rcs =
      Invoke(kRenderingControlType, "GetMute", {{"InstanceID", "0"}, {"Channel", "Master"}});
  EXPECT_EQ(rcs.errorCode, 721);
  Answer push = Avt("SetAVTransportURI", {{"CurrentURI", "v"}, {"CurrentURIMetaData", ""}});
  EXPECT_EQ(push.errorCode, 721);
  EXPECT_EQ(Var(kAVTransportType, "DRMState"), "DEVICE_REVOCATION");
  // Only the SetUri from before Revoke got through; the refused push never reached the player.
  EXPECT_TRUE(player_.calls.size() == 1) << "only the first SetUri reached the player";
  // A wrong InstanceID is still told apart first.
  EXPECT_EQ(Invoke(kAVTransportType, "Stop", {{"InstanceID", "1"}}).errorCode, 718);
}

// Every request reaches the player first and then each observer, in order; an observer may remove
// itself (or another) while being told.
TEST_F(UPnPRenderTest, RequestsReachPlayerThenObservers) {
  // Each callback logs under the observer's name and then, if asked, removes an observer in the
  // middle of the notification loop.
  struct Observer : UPnPRenderObserver {
    void OnSetUri(const std::string& u, const std::string&) override { Log("OnSetUri " + u); }
    void OnPlay() override { Log("OnPlay"); }
    void OnPause() override { Log("OnPause"); }
    void OnStop() override { Log("OnStop"); }
    void OnSetVolume(int v) override { Log("OnSetVolume " + std::to_string(v)); }
    void OnSeek(base::MediaTime p) override { Log("OnSeek " + std::to_string(p)); }
    void OnSetMute(bool m) override { Log(m ? "OnSetMute 1" : "OnSetMute 0"); }
    void Log(const std::string& s) {
      log->push_back(name + " " + s);
      if (removeOnNotify) {
        service->RemoveObserver(removeOnNotify);
      }
    }
    std::string name;
    std::vector<std::string>* log;
    UPnPRenderService* service;
    UPnPRenderObserver* removeOnNotify = nullptr;
  };
  std::vector<std::string> log;
  Observer a, b;
  a.name = "a";
  b.name = "b";
  a.log = b.log = &log;
  a.service = b.service = &service_;
  service_.AddObserver(&a);
  service_.AddObserver(&b);
  service_.AddObserver(&a);  // Already there: no second notification.

  player_.state = 'p';
  // The target 1:02:03.5 is 3723.5 s, which in 100 ns units is 3723.5 × 10 000 000 = 37 235 000
  // 000, the value both the player and the observers see.
  Avt("SetAVTransportURI", {{"CurrentURI", "http://h/x.mp3"}, {"CurrentURIMetaData", "<m/>"}});
  Avt("Seek", {{"Unit", "REL_TIME"}, {"Target", "1:02:03.5"}});
  Invoke(kRenderingControlType, "SetVolume",
         {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", "35"}});
  a.removeOnNotify = &b;  // a removes b while a SetMute is being told.
  Invoke(kRenderingControlType, "SetMute",
         {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredMute", "TRUE"}});
  Avt("Pause");
  // b was removed during SetMute, so from then on only a is told: b hears neither OnSetMute nor
  // OnPause, while the player still gets every command.
  EXPECT_EQ(player_.calls,
            (std::vector<std::string>{"SetUri http://h/x.mp3 <m/>", "Seek 37235000000",
                                      "SetVolume 35", "SetMute 1", "Pause"}));
  EXPECT_EQ(log, (std::vector<std::string>{"a OnSetUri http://h/x.mp3", "b OnSetUri http://h/x.mp3",
                                           "a OnSeek 37235000000", "b OnSeek 37235000000",
                                           "a OnSetVolume 35", "b OnSetVolume 35", "a OnSetMute 1",
                                           "a OnPause"}));
}

// Seek targets reach the player in 100 ns units; a target too large for that saturates (the
// player takes it as past the end) instead of overflowing.
TEST_F(UPnPRenderTest, SeekTargetsSaturateInsteadOfOverflowing) {
  // Targets are hours:minutes:seconds and saturate at the int64 maximum of 9 223 372 036 854 775
  // 807 units. 256204778 h 48 min 05.477 s is 922 337 203 685.477 s, that is 9 223 372 036 854 770
  // 000 units, just under the limit; .478 s would give 9 223 372 036 854 780 000 and so saturates.
  // The remaining cases overflow by far: a huge hour count, a bare 23-digit number, and a decimal
  // of about 1.8 × 10^16 s.
  player_.state = 'p';
  const struct {
    const char* target;
    const char* call;
  } kCases[] = {
      {"1:02:03.5", "Seek 37235000000"},
      {"256204778:48:05.477", "Seek 9223372036854770000"},  // The last whole millisecond.
      {"256204778:48:05.478", "Seek 9223372036854775807"},
      {"2562047788015216:00:00", "Seek 9223372036854775807"},
      {"99999999999999999999999", "Seek 9223372036854775807"},
      {"18446744073709551.615", "Seek 9223372036854775807"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.target);
    player_.calls.clear();
    // A saturated seek still succeeds, and the player decides what a position past the end means.
    EXPECT_EQ(Avt("Seek", {{"Unit", "REL_TIME"}, {"Target", c.target}}).result, Result::kSuccess);
    EXPECT_EQ(player_.calls, std::vector<std::string>{c.call});
  }
}

// Without a player nothing is relayed and the queries give their defaults; the actions that need
// the player fail with 501 ("Action Failed" comes from the stack for a failure without an error).
TEST_F(UPnPRenderTest, WithoutPlayerRequestsAreDropped) {
  // Only Seek fails, with kInvalidState. The other transport actions succeed even though the relay
  // drops them.
  service_.SetPlayer(nullptr);
  const struct {
    const char* action;
    std::vector<std::pair<std::string, std::string>> args;
    Result result;
  } kCases[] = {
      {"SetAVTransportURI", {{"CurrentURI", "u"}, {"CurrentURIMetaData", ""}}, Result::kSuccess},
      {"Play", {{"Speed", "1"}}, Result::kSuccess},  // The delegate is still there.
      {"Pause", {}, Result::kSuccess},
      {"Seek", {{"Unit", "REL_TIME"}, {"Target", "5"}}, Result::kInvalidState},
      {"Stop", {}, Result::kSuccess},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.action);
    EXPECT_EQ(Avt(c.action, c.args).result, c.result);
  }
  Invoke(kRenderingControlType, "SetVolume",
         {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", "35"}});
  Invoke(kRenderingControlType, "SetMute",
         {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredMute", "1"}});
  // Nothing reached the player, and the RenderingControl variables show the relay's defaults:
  // volume 100 and mute "0".
  EXPECT_TRUE(player_.calls.empty());
  EXPECT_EQ(Var(kRenderingControlType, "Volume"), "100");
  EXPECT_EQ(Var(kRenderingControlType, "Mute"), "0");
  EXPECT_EQ(Invoke(kRenderingControlType, "GetVolume", {{"InstanceID", "0"}, {"Channel", "Master"}})
                .out["CurrentVolume"],
            "100");
  // Position info without a player: track 0, zero relative time and an empty URI.
  Answer position = Avt("GetPositionInfo");
  EXPECT_EQ(position.out["Track"], "0");
  EXPECT_EQ(position.out["RelTime"], "00:00:00");
  EXPECT_EQ(position.out["TrackURI"], "");

  // And without a delegate at all.
  render_->SetDelegate(nullptr);
  // With no delegate at all, Play and Pause come back kCancelled and Seek kNotImplemented, unlike
  // the no-player results above.
  EXPECT_EQ(Avt("Play", {{"Speed", "1"}}).result, Result::kCancelled);
  EXPECT_EQ(Avt("Pause").result, Result::kCancelled);
  EXPECT_EQ(Avt("Seek", {{"Unit", "REL_TIME"}, {"Target", "5"}}).result, Result::kNotImplemented);
}

// A controller's volume and mute reach the player and then "Volume" and "Mute", as a change made
// in the window does; refused values change nothing.
TEST_F(UPnPRenderTest, ControllerVolumeAndMuteReachThePlayerAndTheStateVariables) {
  UPnPRenderControl control(render_.get());
  // DesiredMute values 1, true and YES give TRUE, and so does 2; 0, No and False give FALSE,
  // whatever their case. The values on, empty and -1 fail with kFailure, leave the player
  // untouched and keep Mute at TRUE from the previous row.
  const struct {
    const char* desired;
    Result result;
    const char* call;  // Empty: nothing reaches the player.
    const char* variable;
  } kMute[] = {
      {"1", Result::kSuccess, "SetMute 1", "TRUE"},
      {"0", Result::kSuccess, "SetMute 0", "FALSE"},
      {"true", Result::kSuccess, "SetMute 1", "TRUE"},
      {"No", Result::kSuccess, "SetMute 0", "FALSE"},
      {"YES", Result::kSuccess, "SetMute 1", "TRUE"},
      {"False", Result::kSuccess, "SetMute 0", "FALSE"},
      {"2", Result::kSuccess, "SetMute 1", "TRUE"},
      {"on", Result::kFailure, "", "TRUE"},
      {"", Result::kFailure, "", "TRUE"},
      {"-1", Result::kFailure, "", "TRUE"},
  };
  for (const auto& c : kMute) {
    SCOPED_TRACE(c.desired);
    player_.calls.clear();
    Answer a = Invoke(kRenderingControlType, "SetMute",
                      {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredMute", c.desired}});
    EXPECT_EQ(a.result, c.result);
    // Refused values set no error code, so the failure reaches the controller as the stack's
    // generic one.
    EXPECT_EQ(a.errorCode, 0);
    EXPECT_EQ(player_.calls,
              *c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    EXPECT_EQ(Var(kRenderingControlType, "Mute"), c.variable);
  }
  // DesiredVolume is clamped to 0..100: 500 gives 100 and -3 gives 0. Leading digits are taken, so
  // 12abc is 12, and text without digits is 0. Values beyond 64-bit range still clamp rather than
  // wrap.
  const struct {
    const char* desired;
    const char* call;
  } kVolume[] = {{"35", "SetVolume 35"},
                 {"500", "SetVolume 100"},
                 {"-3", "SetVolume 0"},
                 {"12abc", "SetVolume 12"},
                 {"abc", "SetVolume 0"},
                 {"99999999999999999999", "SetVolume 100"},
                 {"-99999999999999999999", "SetVolume 0"}};
  for (const auto& c : kVolume) {
    SCOPED_TRACE(c.desired);
    player_.calls.clear();
    Invoke(kRenderingControlType, "SetVolume",
           {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", c.desired}});
    EXPECT_EQ(player_.calls, std::vector<std::string>{c.call});
    // substr(10) drops the 10 characters of "SetVolume ", so the variable must hold the same
    // clamped number the player got.
    EXPECT_EQ(Var(kRenderingControlType, "Volume"), std::string(c.call).substr(10));
  }
  // Changes reported from the player side write Volume and Mute directly, with mute spelled TRUE
  // or FALSE.
  control.OnVolumeChanged(20);
  control.OnMuteChanged(true);
  EXPECT_EQ(Var(kRenderingControlType, "Volume"), "20");
  EXPECT_EQ(Var(kRenderingControlType, "Mute"), "TRUE");
  control.OnMuteChanged(false);
  EXPECT_EQ(Var(kRenderingControlType, "Mute"), "FALSE");
}

TEST(UPnPRenderDescriptionTest, FriendlyNameIsHostNameBytesThenSuffix) {
  // The friendly name is the host name followed by a fixed suffix. A lone high byte such as 0xE9
  // comes out as its two-byte UTF-8 form, and a 255-character name is kept whole.
  EXPECT_EQ(FriendlyNameFromHostName("studio"), "studio的Zemor");
  EXPECT_EQ(FriendlyNameFromHostName("caf\xE9"), "caf\xC3\xA9的Zemor");
  std::string longName(255, 'h');
  EXPECT_EQ(FriendlyNameFromHostName(longName), longName + "的Zemor");
  // Two separately constructed renderers get different UDNs.
  EXPECT_NE(UPnPRender().GetUDN(), UPnPRender().GetUDN());
}

TEST(UPnPRenderThumbTest, AnswersOnlySafeThumbPaths) {
  // Only the exact lowercase path /thumb with a non-empty path parameter is accepted. A parameter
  // holding .. with either kind of slash fails, and every other case, including /THUMB and
  // /thumbnail, answers kNoSuchItem.
  UPnPRender render;
  const struct {
    const char* path;
    std::map<std::string, std::string> query;
    Result result;
  } kCases[] = {
      {"/thumb", {{"path", "x"}}, Result::kSuccess},
      {"/thumb", {{"path", "a/../b"}}, Result::kFailure},
      {"/thumb", {{"path", "a\\..\\b"}}, Result::kFailure},
      {"/thumb", {{"path", ""}}, Result::kNoSuchItem},
      {"/thumb", {}, Result::kNoSuchItem},
      {"/THUMB", {{"path", "x"}}, Result::kNoSuchItem},
      {"/thumbnail", {{"path", "x"}}, Result::kNoSuchItem},
      {"/other", {}, Result::kNoSuchItem},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    sdk::HttpGetRequest request{"GET", c.path, c.query, {}, "192.0.2.2"};
    sdk::HttpGetResponse response;
    EXPECT_EQ(render.ProcessHttpGetRequest(request, response), c.result);
    // In every case the response keeps status 200 and an empty body, the accepted one included.
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body.empty());
  }
}

}  // namespace
}  // namespace upnp
