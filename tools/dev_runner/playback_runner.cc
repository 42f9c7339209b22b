/*
 * Runs the runner's default front end. RunLoop opens the command input, prints the renderer and
 * checks that the player manager's service manager has a render service before handing over to
 * WindowlessFrontEnd::RunLoop. Each command line goes to RunCommand, which dispatches it to the
 * player manager, the window's logic, the service manager or the renderer control. RunCommand
 * returns false to mark a command unknown, malformed or impossible in the current state.
 */
#include "tools/dev_runner/playback_runner.h"

#include <sstream>
#include <utility>

#include "app/logging_main_window.h"
#include "dlna_playback_control/dlna_player.h"
#include "dlna_playback_control/dlna_player_manager.h"
#include "tools/dev_runner/command_input.h"
#include "ui/main_form_logic.h"
#include "upnp/link/upnp_service_manager.h"
#include "upnp/upnp_render.h"
#include "upnp/upnp_render_control.h"
#include "upnp/upnp_render_service.h"

namespace dev_runner {

namespace {

// "?" is returned only for a value outside the enum.
const char* StateName(dlna::PlayState state) {
  switch (state) {
    case dlna::PlayState::kPlaying:
      return "playing";
    case dlna::PlayState::kPaused:
      return "paused";
    case dlna::PlayState::kStopped:
      return "stopped";
  }
  return "?";
}

}  // namespace

PlaybackRunner::PlaybackRunner(std::string controlFifo, base::TimeDelta disconnectDelay)
    : WindowlessFrontEnd("zemor_dev_runner: view ", disconnectDelay),
      controlFifo_(std::move(controlFifo)) {}

int PlaybackRunner::RunLoop() {
  // input is a local, so commands are read only while RunLoop is on the stack.
  CommandInput input(controlFifo_, [this](const std::string& line) { return RunCommand(line); });
  if (!input.ok()) {
    return 1;
  }
  // Printed before the check, so a missing renderer shows as "renderer none".
  SayRenderer();
  upnp::UPnPServiceManager* services = dlna::DLNAPlayerManager::GetInstance()->GetServiceManager();
  if (!services || !services->GetRenderService()) {
    Say("the UPnP stack did not start");
    return 1;
  }
  Say("started");
  return WindowlessFrontEnd::RunLoop();
}

// Services and control are looked up afresh for each command, because stop-service, start-service
// and restart change them between commands; any of them may be null.
bool PlaybackRunner::RunCommand(const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  dlna::DLNAPlayerManager* manager = dlna::DLNAPlayerManager::GetInstance();
  ui::MainFormLogic* logic = window()->logic();
  upnp::UPnPServiceManager* services = manager->GetServiceManager();
  upnp::UPnPRenderService* service = services ? services->GetRenderService() : nullptr;
  upnp::UPnPRenderControl* control = service ? service->GetControl() : nullptr;
  if (command == "status") {
    Say(std::string("player ") + StateName(dlna::DLNAPlayer::GetInstance()->state()) + " link " +
        std::to_string(logic->linkState()) + " title \"" + manager->GetTitle() + "\" volume " +
        std::to_string(logic->volume()));
    SayRenderer();
  } else if (command == "play") {
    manager->Play();
  } else if (command == "pause") {
    manager->Pause();
  } else if (command == "stop") {
    manager->Stop();
  } else if (command == "volume") {
    int volume = -1;
    // A missing number, a non-number or a value outside 0..100 fails: "volume 120" returns false.
    if (!(words >> volume) || volume < 0 || volume > 100) {
      return false;
    }
    logic->OnVolumeControlChanged(volume);
  } else if (command == "mute") {
    std::string value;
    words >> value;
    // Any word other than "on" or "off", including none, fails.
    if (value != "on" && value != "off") {
      return false;
    }
    value == "on" ? manager->MuteOn() : manager->MuteOff();
  } else if (command == "disconnect") {
    logic->OnDisconnectClicked();
  } else if (command == "revoke" || command == "allow") {
    if (!control) {
      return false;
    }
    command == "revoke" ? control->Revoke() : control->Allow();
  } else if (command == "restart") {
    // Fails when there is no render service or its restart fails; only a successful restart prints
    // the renderer.
    if (!service || !service->Restart()) {
      return false;
    }
    SayRenderer();
  } else if (command == "stop-service") {
    if (!services) {
      return false;
    }
    services->StopUPnP();  // The renderer stops; the window's logic quits.
  } else if (command == "start-service") {
    if (!services) {
      return false;
    }
    services->StartUPnP();
    SayRenderer();
  } else if (command == "quit") {
    window()->RunQuitSequence();
  } else {
    return false;
  }
  return true;
}

// Walks manager, service manager, render service and renderer, printing "renderer none" if any is
// missing; otherwise prints the UDN, the friendly name, whether the control is idle, and each
// location.
void PlaybackRunner::SayRenderer() {
  upnp::UPnPServiceManager* services = dlna::DLNAPlayerManager::GetInstance()->GetServiceManager();
  upnp::UPnPRenderService* service = services ? services->GetRenderService() : nullptr;
  const upnp::UPnPRender* render = service ? service->GetRender() : nullptr;
  if (!render) {
    Say("renderer none");
    return;
  }
  upnp::UPnPRenderControl* control = service->GetControl();
  Say("renderer " + render->GetUDN() + " \"" + render->GetFriendlyName() + "\"" +
      (control && control->IsIdle() ? " idle" : " busy"));
  for (const std::string& location : render->GetLocations()) {
    Say("location " + location);
  }
}

}  // namespace dev_runner
