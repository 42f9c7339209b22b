// The player manager's start-up: the parts it builds and owns.

#include <memory>

#include "base/settings.h"
#include "base/thread_checker.h"
#include "dlna_playback_control/dlna_player_manager.h"
#include "http_stream/http_stream_download_manager.h"
#include "http_stream/http_stream_downloader.h"
#include "upnp/link/upnp_service_manager.h"
#include "upnp/net_checker/upnp_net_checker.h"

namespace dlna {

namespace {
void DeleteServiceManager(upnp::UPnPServiceManager* manager) {
  delete manager;
}
}  // namespace

void DLNAPlayerManager::SetUp() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  std::shared_ptr<http_stream::HttpStreamDownloadManager> downloads =
      http_stream::HttpStreamDownloadManager::GetInstance();
  if (downloads) {
    downloads->SetDownloader(std::make_shared<http_stream::HttpStreamDownloader>());
    downloads->SetTempCacheLimit(base::ReadTempCacheLimitBytes());
  }
  // An old link holder goes first (with its renderer) before the new one is made.
  serviceManager_.reset();
  serviceManager_ = {new upnp::UPnPServiceManager(), &DeleteServiceManager};
  upnp::UPnPServiceManager* services = serviceManager_.get();
  SetUpWith(
      std::move(downloads), [services] { return services->GetRenderService(); },
      std::make_unique<upnp::UPNPNetChecker>());
}

}  // namespace dlna
