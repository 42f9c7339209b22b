// The player manager's start-up: the parts it builds and owns.

#include <memory>

#include "dlna_playback_control/dlna_player_manager.h"
#include "http_stream/http_stream_download_manager.h"
#include "http_stream/http_stream_downloader.h"
#include "upnp/upnp_net_checker.h"

namespace dlna {

void DLNAPlayerManager::SetUp() {
  std::shared_ptr<http_stream::HttpStreamDownloadManager> downloads =
      http_stream::HttpStreamDownloadManager::GetInstance();
  if (downloads) {
    downloads->SetDownloader(std::make_shared<http_stream::HttpStreamDownloader>());
  }
  SetUpWith(std::move(downloads), nullptr, std::make_unique<upnp::UPNPNetChecker>());
}

}  // namespace dlna
