/*
 * Owns the window's logic and attaches it to the player singletons for a runner with no window.
 * The constructor gives the logic the player manager, the player and the view. Start() sets up the
 * manager, registers the logic and starts the link. Shutdown() undoes this once, guarded by
 * started_.
 */
#include "ui/playback_session.h"

#include "dlna_playback_control/dlna_player.h"
#include "dlna_playback_control/dlna_player_manager.h"
#include "http_stream/http_stream_download_manager.h"
#include "ui/main_form_logic.h"
#include "upnp/link/upnp_service_manager.h"

namespace ui {

PlaybackSession::PlaybackSession(MainFormView* view)
    : logic_(std::make_unique<MainFormLogic>(dlna::DLNAPlayerManager::GetInstance(),
                                             dlna::DLNAPlayer::GetInstance(),
                                             view)) {}

// Shutdown returns at once when never started, so destroying an unstarted session touches no
// singleton.
PlaybackSession::~PlaybackSession() {
  Shutdown();
}

void PlaybackSession::Start() {
  dlna::DLNAPlayerManager* manager = dlna::DLNAPlayerManager::GetInstance();
  // Set up first, because the service and download managers are fetched from the manager only
  // afterwards.
  manager->SetUp();

  dlna::DLNAPlayer::GetInstance()->SetListener(logic_.get());
  upnp::UPnPServiceManager* services = manager->GetServiceManager();
  // With no link holder, the logic is not registered with it and nothing is started.
  if (services) {
    services->AddStateObserver(logic_.get());
  }
  if (http_stream::HttpStreamDownloadManager* downloads = manager->GetDownloadManager()) {
    downloads->AddObserver(logic_.get());
  }
  manager->AddObserver(logic_.get());

  if (services) {
    // Kept by the link holder, so that a renderer it makes later plays through it too.
    services->SetPlayer(manager->GetRenderPlayer());
    services->Start();
  }
  started_ = true;
}

void PlaybackSession::Shutdown() {
  // A second call, or a call before Start(), does nothing.
  if (!started_) {
    return;
  }
  started_ = false;
  dlna::DLNAPlayerManager* manager = dlna::DLNAPlayerManager::GetInstance();
  // The manager shuts down while the logic is still registered, so events raised during the
  // shutdown can still reach it.
  manager->Shutdown();
  manager->RemoveObserver(logic_.get());
  if (http_stream::HttpStreamDownloadManager* downloads = manager->GetDownloadManager()) {
    downloads->RemoveObserver(logic_.get());
  }
  if (upnp::UPnPServiceManager* services = manager->GetServiceManager()) {
    services->RemoveStateObserver(logic_.get());
  }
  dlna::DLNAPlayer::GetInstance()->SetListener(nullptr);
}

}  // namespace ui
