// Fuzz target for the renderer's action path: SOAP requests go through the layer's own checks
// (body parse, SCPD lookup, argument check) and then through UPnPRender::OnAction, its handlers
// and the renderer service, to the development runner's stand-in player. No network: the
// services are set up without a stack, and the player's reports run on a manual loop.
//
// Input: requests separated by NUL bytes. Each starts with a line "<S> <Action>", S being A
// (AVTransport), C (ConnectionManager) or R (RenderingControl); the rest is the body, a SOAP
// envelope or, when it is not one, "Name=value" lines. A request whose first byte is '!' revokes
// the renderer instead, '+' allows it again.
//
// Run (fuzz preset): scripts/fuzz.sh render_action_fuzzer 60

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/manual_task_runner.h"
#include "base/trace.h"
#include "tools/dev_runner/dev_runner_player.h"
#include "upnp/sdk/action.h"
#include "upnp/sdk/scpd.h"
#include "upnp/sdk/service.h"
#include "upnp/sdk/soap_request.h"
#include "upnp/upnp_render.h"
#include "upnp/upnp_render_control.h"
#include "upnp/upnp_render_description.h"
#include "upnp/upnp_render_service.h"

namespace {

using Arguments = std::vector<std::pair<std::string, std::string>>;

// One renderer with its service and stand-in player for the whole run (setting up the services
// parses three descriptions, which would dominate each input); Reset() brings it back to an idle
// player and allowed actions before each input. What the controller left in the transport
// variables carries over, as it does between a controller's visits.
struct Renderer {
  Renderer() {
    if (render->SetupServices() != upnp::sdk::Result::kSuccess) {
      std::abort();
    }
    service.SetPlayer(&player);
    render->SetDelegate(service.GetDelegate());
  }
  ~Renderer() { render->SetDelegate(nullptr); }

  void Reset() {
    control.Allow();
    player.Stop();
    player.ChangeVolume(100);
    player.ChangeMute(false);
    loop->RunUntilIdle();
  }

  std::shared_ptr<base::ManualTaskRunner> loop = base::ManualTaskRunner::Create();
  std::shared_ptr<upnp::UPnPRender> render = std::make_shared<upnp::UPnPRender>();
  upnp::UPnPRenderControl control{render.get()};
  upnp::UPnPRenderService service;
  dev_runner::DevRunnerPlayer player{loop, [this] { return &control; }, loop.get()};
};

const char* ServiceType(char letter) {
  switch (letter) {
    case 'A':
      return upnp::kAVTransportType;
    case 'C':
      return upnp::kConnectionManagerType;
    case 'R':
      return upnp::kRenderingControlType;
    default:
      return nullptr;
  }
}

Arguments ParseLines(std::string_view body) {
  Arguments arguments;
  while (!body.empty()) {
    size_t end = body.find('\n');
    std::string_view line = body.substr(0, end);
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    size_t equals = line.find('=');
    if (equals != std::string_view::npos) {
      arguments.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
  }
  return arguments;
}

void RunRequest(Renderer& r, std::string_view request) {
  if (request.starts_with("!")) {
    r.control.Revoke();
    return;
  }
  if (request.starts_with("+")) {
    r.control.Allow();
    return;
  }
  size_t newline = request.find('\n');
  std::string_view head = request.substr(0, newline);
  std::string_view body =
      newline == std::string_view::npos ? std::string_view() : request.substr(newline + 1);
  if (head.size() < 3 || head[1] != ' ') {
    return;
  }
  const char* type = ServiceType(head[0]);
  std::shared_ptr<upnp::sdk::Service> service = type ? r.render->FindServiceByType(type) : nullptr;
  if (!service) {
    return;
  }
  const upnp::sdk::ScpdAction* desc = service->GetScpd()->FindAction(head.substr(2));
  if (!desc || upnp::sdk::HasDocumentTypeDeclaration(body)) {
    return;  // 401 or 400 from the layer.
  }
  std::optional<Arguments> arguments = upnp::sdk::ParseSoapArguments(body);
  if (!arguments) {
    arguments = ParseLines(body);
  }
  if (upnp::sdk::CheckArguments(*service->GetScpd(), *desc, *arguments).code != 0) {
    return;
  }
  upnp::sdk::Action action(service, desc, std::move(*arguments), "192.0.2.2");
  upnp::sdk::Result result = r.render->OnAction(action);
  if (result == upnp::sdk::Result::kSuccess && action.GetErrorCode() != 0) {
    std::abort();  // An error set on a success would reach the controller as a fault with 200.
  }
  action.GetOutArguments();
  // The player's reports, and its end-of-media timer however far away.
  r.loop->RunUntilIdle();
  r.loop->FastForwardBy(base::TimeDelta(1000));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  base::SetTraceSinkForTesting([](std::string_view) {});  // Every action traces a line.
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static Renderer& renderer = *new Renderer;
  renderer.Reset();
  while (!input.empty()) {
    size_t end = input.find('\0');
    RunRequest(renderer, input.substr(0, end));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  return 0;
}
