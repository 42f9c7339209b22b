#ifndef DLNA_PLAYBACK_CONTROL_DLNA_PLAYER_MANAGER_H_
#define DLNA_PLAYBACK_CONTROL_DLNA_PLAYER_MANAGER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/md5.h"
#include "base/media_time.h"
#include "base/observer_list.h"
#include "base/task_runner.h"
#include "base/thread_checker.h"
#include "base/weak_ptr.h"
#include "dlna_playback_control/dlna_player_commands.h"
#include "dlna_playback_control/dlna_player_manager_observer.h"
#include "upnp/net_checker/upnp_net_checker.h"
#include "upnp/upnp_render_player.h"

namespace http_stream {
class HttpStreamDownloadManager;
}  // namespace http_stream

namespace upnp {
class UPnPRenderControl;
class UPnPRenderService;
class UPnPServiceManager;
}  // namespace upnp

namespace dlna {

class DLNAPlayer;

// Turns renderer and window commands into playback: keeps the pushed item (URI and what its
// DIDL-Lite metadata says), starts the download of the media into its temporary file, opens the
// resulting stream in the engine (loading the engine on the first play) and pushes the player's
// state into the renderer. It also restarts the UPnP stack after a disconnect or a network change.
//
// Three faces: the window's commands (DLNAPlayerCommands), the renderer's player
// (GetRenderPlayer()) and the network checker's observer (OnNetWorkReset()).
//
// A process-wide lazy singleton (GetInstance()), destroyed by the program's exit callback list.
//
// Threads: built on the main thread, whose loop it captures; SetUp(), Shutdown(), the window's
// commands and reports, OnNetWorkReset() and the destructor run there (they reach the renderer's
// control, which lives there). The renderer's player is called on the UPnP stack's action threads,
// several at once: the item is guarded by a lock and plays are serialised. Observers are called on
// the thread of the request.
class DLNAPlayerManager : public DLNAPlayerCommands, public upnp::UPNPNetObserver {
 public:
  // The title of an item pushed without usable metadata.
  static constexpr char kDefaultTitle[] = "音乐播放中";

  static DLNAPlayerManager* GetInstance();

  DLNAPlayerManager();
  // For tests: another player and loop.
  DLNAPlayerManager(DLNAPlayer* player, base::TaskRunnerRef loop);
  ~DLNAPlayerManager() override;
  DLNAPlayerManager(const DLNAPlayerManager&) = delete;
  DLNAPlayerManager& operator=(const DLNAPlayerManager&) = delete;

  // Start-up: the shared download manager with its downloader, a new UPnPServiceManager (not
  // started) and the network checker, started with this manager as its observer.
  void SetUp();
  // The same with given parts, for tests and runners. `renderService` answers the current
  // renderer service (may be null); the checker, if any, is started.
  void SetUpWith(std::shared_ptr<http_stream::HttpStreamDownloadManager> downloads,
                 std::function<upnp::UPnPRenderService*()> renderService,
                 std::unique_ptr<upnp::UPNPNetChecker> checker);
  // Replaces the engine loader (default: PlayerEngineLibrary::GetInstance()).
  void SetEngineLoaderForTesting(std::function<void()> loader);

  upnp::UPnPRenderPlayer* GetRenderPlayer();
  http_stream::HttpStreamDownloadManager* GetDownloadManager() const { return downloads_.get(); }
  upnp::UPnPServiceManager* GetServiceManager() const { return serviceManager_.get(); }
  upnp::UPNPNetChecker* GetNetChecker() const { return netChecker_.get(); }

  // Not owned; observers outlive their registration. Adding twice does nothing.
  void AddObserver(DLNAPlayerManagerObserver* observer);
  void RemoveObserver(DLNAPlayerManagerObserver* observer);

  // DLNAPlayerCommands (main thread):
  void Play() override;
  void Seek(base::MediaTime position) override;
  void Pause() override;
  void MuteOn() override;
  void MuteOff() override;
  void SetVolume(int volume) override;
  void Stop() override;
  void Disconnect() override;
  void ReportStopped() override;
  void ReportPlayStateChanged(bool paused) override;
  void Shutdown() override;
  std::string GetTitle() override;
  std::string GetUserName() override;
  std::string GetPhoneName() override;
  base::MediaTime GetResourceDuration() override;

  // The renderer's requests (UPnP action threads).
  void SetUri(const std::string& uri, const std::string& metadata);
  void OnPlay();
  void StopPlayback();
  // Downloads `uri` into the file named by `hash` and opens it in the engine. False, with the
  // engine's old item stopped, when there is nothing to open.
  bool StartPlay(const std::string& uri, const base::MD5Digest& hash);

  // upnp::UPNPNetObserver (main thread): restarts the UPnP stack once the renderer is idle,
  // retrying every second until it is.
  void OnNetWorkReset() override;

  // The item (any thread).
  base::MediaTime GetStartPosition();
  int64_t GetResourceSize();
  base::MD5Digest GetHash();
  std::string GetCurrentUri();

 private:
  class RenderPlayer;

  // The current renderer's control, or null (main thread).
  upnp::UPnPRenderControl* Control();
  void RetryNetWorkReset(uint64_t generation);
  // The window's Play when the engine has no open item: opens the current item again and plays.
  bool ReopenCurrentItem();

  const base::TaskRunnerRef loop_;
  DLNAPlayer* const player_;  // A process-wide singleton that outlives this one.
  std::unique_ptr<RenderPlayer> renderPlayer_;
  std::atomic<uint32_t> playSequence_{0};
  std::shared_ptr<http_stream::HttpStreamDownloadManager> downloads_;
  // Deleted through a function of the set-up, which alone knows the type.
  std::unique_ptr<upnp::UPnPServiceManager, void (*)(upnp::UPnPServiceManager*)> serviceManager_{
      nullptr, nullptr};
  std::function<upnp::UPnPRenderService*()> renderService_;
  std::unique_ptr<upnp::UPNPNetChecker> netChecker_;
  base::ObserverList<DLNAPlayerManagerObserver> observers_;
  std::function<void()> engineLoader_;

  // Serialises OnPlay()/StartPlay(): two Play actions at once must not open twice.
  std::mutex playLock_;
  // Held briefly (never while opening) by a controller's Stop and by a Play's final step.
  std::mutex stopLock_;
  uint64_t stopCount_ = 0;  // Guarded by stopLock_: controller Stops so far.

  std::mutex itemLock_;
  // Guarded by itemLock_.
  std::string lastStartedUri_;
  std::string userName_;
  std::string phoneName_;
  std::string currentUri_;
  std::string title_;
  base::MediaTime startPosition_ = 0;
  int64_t resourceSize_ = 0;
  base::MediaTime resourceDuration_ = 0;
  base::MD5Digest hash_{};

  // Main thread.
  uint64_t resetGeneration_ = 0;
  bool resetRetryPending_ = false;

  base::ThreadChecker threadChecker_;
  base::WeakPtrFactory<DLNAPlayerManager> weakFactory_{this};
};

}  // namespace dlna

#endif  // DLNA_PLAYBACK_CONTROL_DLNA_PLAYER_MANAGER_H_
