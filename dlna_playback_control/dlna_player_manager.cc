/*
 * Implements the player manager. The renderer's requests arrive through the nested RenderPlayer
 * adapter and end in SetUri, OnPlay and StopPlayback: the item fields are kept under itemLock_,
 * opens are serialised under playLock_, and controller stops are counted under stopLock_.
 * StartPlay gets a stream from the download manager, zeroes the shown position, runs the engine
 * loader and opens the stream with a rising sequence number. The window's commands act on the
 * player or engine and then push the result into the renderer control, which is looked up again on
 * each call. Disconnect and network changes lead to OnNetWorkReset, which restarts the render
 * service once its control is idle and otherwise retries on the loop; a generation counter decides
 * which retry is still due.
 */
#include "dlna_playback_control/dlna_player_manager.h"

#include <optional>
#include <utility>

#include "base/lazy_singleton.h"
#include "base/thread_checker.h"
#include "base/trace.h"
#include "dlna_playback_control/didl_lite_item.h"
#include "dlna_playback_control/dlna_player.h"
#include "dlna_playback_control/player_engine_library.h"
#include "http_stream/http_stream_download_manager.h"
#include "http_stream/legacy_http_stream.h"
#include "upnp/upnp_render_control.h"
#include "upnp/upnp_render_service.h"

namespace dlna {

namespace {
// Time from Disconnect's revoke to the reset it schedules; the disconnect test sees no restart at
// 499 ms and one at 500 ms.
constexpr base::TimeDelta kDisconnectResetDelay{500};
// Interval between checks for an idle renderer while a network reset waits.
constexpr base::TimeDelta kNetWorkResetRetryDelay{1000};
}  // namespace

// The renderer's view of the manager: each request goes to the manager or the player.
class DLNAPlayerManager::RenderPlayer : public upnp::UPnPRenderPlayer {
 public:
  // Both pointers are borrowed. The manager owns this object through renderPlayer_, and the player
  // outlives the manager.
  RenderPlayer(DLNAPlayerManager* manager, DLNAPlayer* player)
      : manager_(manager), player_(player) {}

  bool CanPlay() override { return true; }
  // Goes through the manager so the item's fields change together under its lock.
  void SetUri(const std::string& uri, const std::string& metadata) override {
    manager_->SetUri(uri, metadata);
  }
  // Play goes to OnPlay, which decides between opening and resuming. Pause and Seek go straight to
  // the engine and report nothing to the renderer control.
  void Play() override { manager_->OnPlay(); }
  void Pause() override { player_->engine()->Pause(); }
  // A controller's Stop also clears the item and counts the stop, so a Play that is still opening
  // yields to it.
  void Stop() override { manager_->StopPlayback(); }
  void SetVolume(int volume) override { player_->SetVolume(volume); }
  void Seek(base::MediaTime position) override { player_->engine()->Seek(position); }
  void SetMute(bool mute) override { player_->SetMute(mute ? 1 : 0); }
  bool IsPlaying() override { return player_->state() == PlayState::kPlaying; }
  bool IsPaused() override { return player_->state() == PlayState::kPaused; }
  bool IsStopped() override { return player_->state() == PlayState::kStopped; }
  bool IsMute() override { return player_->flag(); }
  // StartPlay zeroes this on each open, so a new item never shows the previous item's place.
  base::MediaTime GetPosition() override { return player_->lastPosition(); }
  int GetVolume() override { return player_->volume(); }
  base::MediaTime GetDuration() override { return player_->GetDuration(); }

 private:
  DLNAPlayerManager* const manager_;
  DLNAPlayer* const player_;
};

DLNAPlayerManager* DLNAPlayerManager::GetInstance() {
  return base::LazySingleton<DLNAPlayerManager>::Get();
}

// Captures the task runner of the constructing thread; the delayed resets post there.
DLNAPlayerManager::DLNAPlayerManager()
    : DLNAPlayerManager(DLNAPlayer::GetInstance(), base::CurrentTaskRunner()) {}

DLNAPlayerManager::DLNAPlayerManager(DLNAPlayer* player, base::TaskRunnerRef loop)
    : loop_(std::move(loop)),
      player_(player),
      renderPlayer_(std::make_unique<RenderPlayer>(this, player)),
      engineLoader_([] { PlayerEngineLibrary::GetInstance(); }) {}

DLNAPlayerManager::~DLNAPlayerManager() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  // The checker's thread goes first: it must not notify a manager being destroyed.
  netChecker_.reset();
  serviceManager_.reset();
}

// Can run more than once: each call replaces all three parts. A null checker leaves the manager
// with none, so only direct calls reach OnNetWorkReset.
void DLNAPlayerManager::SetUpWith(std::shared_ptr<http_stream::HttpStreamDownloadManager> downloads,
                                  std::function<upnp::UPnPRenderService*()> renderService,
                                  std::unique_ptr<upnp::UPNPNetChecker> checker) {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  downloads_ = std::move(downloads);
  renderService_ = std::move(renderService);
  netChecker_ = std::move(checker);
  if (netChecker_) {
    // Registered before StartCheck, so a change found at once still reaches this manager.
    netChecker_->AddObserver(this);
    netChecker_->StartCheck();
  }
}

void DLNAPlayerManager::SetEngineLoaderForTesting(std::function<void()> loader) {
  // An empty function makes StartPlay skip loading altogether.
  engineLoader_ = std::move(loader);
}

upnp::UPnPRenderPlayer* DLNAPlayerManager::GetRenderPlayer() {
  return renderPlayer_.get();
}

void DLNAPlayerManager::AddObserver(DLNAPlayerManagerObserver* observer) {
  observers_.AddObserver(observer);
}

void DLNAPlayerManager::RemoveObserver(DLNAPlayerManagerObserver* observer) {
  observers_.RemoveObserver(observer);
}

upnp::UPnPRenderControl* DLNAPlayerManager::Control() {
  // Looked up on every call. A null renderService_, or a service it does not give, yields null,
  // and every caller then skips its report.
  upnp::UPnPRenderService* service = renderService_ ? renderService_() : nullptr;
  return service ? service->GetControl() : nullptr;
}

void DLNAPlayerManager::Play() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  // S_OK means the engine still had an open item to resume.
  if (player_->engine()->Play() == S_OK) {
    ReportPlayStateChanged(false);
    return;
  }
  // The engine has no open item (a Stop closed it): open the window's item again. Without one,
  // or when it cannot be opened, the renderer hears that nothing plays.
  if (ReopenCurrentItem()) {
    ReportPlayStateChanged(false);
  } else {
    ReportStopped();
  }
}

bool DLNAPlayerManager::ReopenCurrentItem() {
  // Holds playLock_ like OnPlay, so a renderer Play cannot open at the same time. The URI and hash
  // are copied and itemLock_ is released before the slow open, so the getters are not held up by
  // it.
  std::scoped_lock playLock(playLock_);
  std::string uri;
  base::MD5Digest hash;
  {
    std::scoped_lock lock(itemLock_);
    uri = currentUri_;
    hash = hash_;
  }
  if (uri.empty()) {
    return false;
  }
  base::TraceF("void DLNAPlayerManager::Play() { reopen, url(%s) }\r\n", uri);
  if (!StartPlay(uri, hash)) {
    return false;
  }
  {
    std::scoped_lock lock(itemLock_);
    // A later renderer Play of the same URI then resumes instead of opening again.
    lastStartedUri_ = uri;
  }
  observers_.Notify(&DLNAPlayerManagerObserver::OnPlayStarted);
  return player_->engine()->Play() == S_OK;
}

void DLNAPlayerManager::Seek(base::MediaTime position) {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  player_->engine()->Seek(position);
}

// Paused is reported whatever the engine answers.
void DLNAPlayerManager::Pause() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  player_->engine()->Pause();
  ReportPlayStateChanged(true);
}

void DLNAPlayerManager::MuteOn() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  player_->SetMute(1);
  if (upnp::UPnPRenderControl* control = Control()) {
    control->OnMuteChanged(true);
  }
}

void DLNAPlayerManager::MuteOff() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  player_->SetMute(0);
  if (upnp::UPnPRenderControl* control = Control()) {
    control->OnMuteChanged(false);
  }
}

// The player clamps while the control gets the value as given: 250 becomes SetVolume(100) for the
// engine and OnVolumeChanged(250) for the renderer.
void DLNAPlayerManager::SetVolume(int volume) {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  player_->SetVolume(volume);
  if (upnp::UPnPRenderControl* control = Control()) {
    control->OnVolumeChanged(volume);
  }
}

void DLNAPlayerManager::Stop() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  // Only the engine stops and the item is kept, so a later window Play can reopen it.
  // StopPlayback, by contrast, also forgets the item.
  player_->engine()->Stop();
  ReportStopped();
}

void DLNAPlayerManager::Disconnect() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  Stop();
  if (upnp::UPnPRenderControl* control = Control()) {
    control->Revoke();
  }
  // Through a weak pointer, so the reset is dropped if the manager is gone by then.
  base::PostDelayedTask(
      FROM_HERE("DLNAPlayerManager::Disconnect"), loop_, weakFactory_.GetWeakPtr(),
      [](DLNAPlayerManager* self) { self->OnNetWorkReset(); }, kDisconnectResetDelay);
}

void DLNAPlayerManager::ReportStopped() {
  if (upnp::UPnPRenderControl* control = Control()) {
    control->OnStopped();
  }
}

void DLNAPlayerManager::ReportPlayStateChanged(bool paused) {
  if (upnp::UPnPRenderControl* control = Control()) {
    control->OnPlayStateChanged(paused);
  }
}

void DLNAPlayerManager::Shutdown() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  // The download stops before the player, so no new data arrives for an item being closed.
  if (downloads_) {
    downloads_->StopDownload();
  }
  // The listener goes before the stop, so neither the stop's events nor any later ones reach the
  // window. The item fields are kept.
  player_->SetListener(nullptr);
  player_->Stop();
}

// This getter and the ones below copy under itemLock_, because SetUri writes the same fields from
// the UPnP action threads.
std::string DLNAPlayerManager::GetTitle() {
  std::scoped_lock lock(itemLock_);
  return title_;
}

std::string DLNAPlayerManager::GetUserName() {
  std::scoped_lock lock(itemLock_);
  return userName_;
}

std::string DLNAPlayerManager::GetPhoneName() {
  std::scoped_lock lock(itemLock_);
  return phoneName_;
}

base::MediaTime DLNAPlayerManager::GetResourceDuration() {
  std::scoped_lock lock(itemLock_);
  return resourceDuration_;
}

base::MediaTime DLNAPlayerManager::GetStartPosition() {
  std::scoped_lock lock(itemLock_);
  return startPosition_;
}

int64_t DLNAPlayerManager::GetResourceSize() {
  std::scoped_lock lock(itemLock_);
  return resourceSize_;
}

base::MD5Digest DLNAPlayerManager::GetHash() {
  std::scoped_lock lock(itemLock_);
  return hash_;
}

std::string DLNAPlayerManager::GetCurrentUri() {
  std::scoped_lock lock(itemLock_);
  return currentUri_;
}

void DLNAPlayerManager::SetUri(const std::string& uri, const std::string& metadata) {
  // Parsed outside the lock. On failure every field falls back to its default. lastStartedUri_ is
  // left alone, so OnPlay can tell whether the new URI differs from the one last opened.
  std::optional<DidlLiteItem> item = ParseDidlLiteItem(metadata);
  {
    std::scoped_lock lock(itemLock_);
    currentUri_ = uri;
    if (item) {
      // An object without a title still plays under the default one.
      title_ = item->title.empty() ? kDefaultTitle : item->title;
      resourceDuration_ = base::MediaTimeFromSeconds(item->durationSeconds);
      resourceSize_ = item->sizeBytes;
      userName_ = item->userName;
      phoneName_ = item->phoneName;
      startPosition_ = item->startPosition;
      hash_ = item->hash;
    } else {
      title_ = kDefaultTitle;
      resourceDuration_ = 0;
      resourceSize_ = 0;
      userName_.clear();
      phoneName_.clear();
      startPosition_ = 0;
      hash_ = {};
    }
  }
  // Notified after the lock is released, so an observer may call the getters; the std::mutex is
  // not recursive.
  observers_.Notify(&DLNAPlayerManagerObserver::OnUpnpSetUri);
}

void DLNAPlayerManager::OnPlay() {
  base::Trace("void DLNAPlayerManager::OnPlay()\r\n");
  std::scoped_lock playLock(playLock_);
  std::string uri;
  std::string lastStarted;
  base::MD5Digest hash;
  // Snapshot taken before any open. A controller Stop during StartPlay raises stopCount_ past it,
  // and the final check then sees the difference.
  uint64_t stops = 0;
  {
    std::scoped_lock lock(itemLock_);
    uri = currentUri_;
    lastStarted = lastStartedUri_;
    hash = hash_;
  }
  {
    std::scoped_lock lock(stopLock_);
    stops = stopCount_;
  }
  // After a controller Stop the URI is empty, so a Play has nothing to act on.
  if (uri.empty()) {
    return;
  }
  // A new URI, or a stopped player, opens again. The same URI while playing does nothing. The same
  // URI while paused falls through to the final Play and resumes.
  if (uri != lastStarted || player_->state() == PlayState::kStopped) {
    base::TraceF(
        "void DLNAPlayerManager::OnPlay() { DLNAPlayerManager::GetInstance()->StartPlay(), "
        "url(%s) }\r\n",
        uri);
    const bool opened = StartPlay(uri, hash);
    {
      std::scoped_lock lock(itemLock_);
      // Recorded, and observers told, for every attempt, whether or not the open succeeded.
      lastStartedUri_ = uri;
    }
    observers_.Notify(&DLNAPlayerManagerObserver::OnPlayStarted);
    if (!opened) {
      return;
    }
  } else if (player_->state() == PlayState::kPlaying) {
    return;
  }
  base::Trace("void DLNAPlayerManager::OnPlay() { return }\r\n");
  // A controller's Stop that arrived while the item was being opened wins over this Play; the
  // lock makes "no stop yet, so play" one step against StopPlayback's "count, then stop".
  std::scoped_lock lock(stopLock_);
  // Example: the snapshot was 0 and StopPlayback ran during the open, so stopCount_ is 1. The new
  // item is then stopped, not played.
  if (stopCount_ != stops) {
    base::Trace("void DLNAPlayerManager::OnPlay() { stopped meanwhile }\r\n");
    player_->Stop();
    return;
  }
  player_->engine()->Play();
}

bool DLNAPlayerManager::StartPlay(const std::string& uri, const base::MD5Digest& hash) {
  if (!downloads_) {
    player_->Stop();
    return false;
  }
  // The download runs before GetStream, which answers the stream for it.
  downloads_->Download(0, 0, 0, hash, uri, std::string());
  http_stream::LegacyHTTPStream* stream = downloads_->GetStream();
  if (!stream) {
    // Nothing to open: the item that was playing must not go on as if it were the new one.
    base::TraceF("void DLNAPlayerManager::StartPlay(){ no stream, url(%s) }\r\n", uri);
    player_->Stop();
    return false;
  }
  // fetch_add returns the old value, so the first open gets sequence 0 and the next one 1.
  uint32_t sequence = playSequence_.fetch_add(1);
  // GetPositionInfo must not show the previous item's place until the new one reports.
  player_->SetLastPosition(0);
  // Runs before Open, so the engine exists on the first open.
  if (engineLoader_) {
    engineLoader_();
  }
  const HRESULT opened = player_->engine()->Open(stream, static_cast<int32_t>(sequence), 0);
  // The reference from GetStream is dropped after Open, whether the open succeeded or not.
  stream->Release();
  if (opened != S_OK) {
    player_->Stop();
    return false;
  }
  return true;
}

void DLNAPlayerManager::StopPlayback() {
  {
    // The count and the stop are one step under stopLock_. OnPlay's final check either sees the
    // raised count and stops, or plays before this stop runs.
    std::scoped_lock lock(stopLock_);
    ++stopCount_;
    player_->Stop();
  }
  {
    std::scoped_lock lock(itemLock_);
    // Only the URI, size, duration and title are cleared; the hash, names and start position stay.
    currentUri_.clear();
    resourceSize_ = 0;
    resourceDuration_ = 0;
    title_.clear();
  }
  observers_.Notify(&DLNAPlayerManagerObserver::OnPlayerStopped);
}

void DLNAPlayerManager::OnNetWorkReset() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  base::Trace("DLNAPlayerManager::OnNetWorkReset() Net work changed!\r\n");
  upnp::UPnPRenderService* service = renderService_ ? renderService_() : nullptr;
  upnp::UPnPRenderControl* control = service ? service->GetControl() : nullptr;
  // Without a service or control this takes the retry path as well, and it keeps retrying every
  // second.
  if (control && control->IsIdle()) {
    // Pending retries are answered by this restart; a change after it starts a chain of its own.
    ++resetGeneration_;
    resetRetryPending_ = false;
    service->Restart();
    return;
  }
  if (resetRetryPending_) {
    return;
  }
  resetRetryPending_ = true;
  base::PostDelayedTask(
      FROM_HERE("DLNAPlayerManager::OnNetWorkReset"), loop_, weakFactory_.GetWeakPtr(),
      [generation = resetGeneration_](DLNAPlayerManager* self) {
        self->RetryNetWorkReset(generation);
      },
      kNetWorkResetRetryDelay);
}

// Example: a busy change at 0 s posts a retry for 1 s with generation g. An idle change at 0.5 s
// restarts and makes it g+1, and a busy change just after posts its own retry for 1.5 s. At 1 s
// the stale retry is dropped; the one at 1.5 s is still due.
void DLNAPlayerManager::RetryNetWorkReset(uint64_t generation) {
  if (generation != resetGeneration_) {
    return;  // Answered by a restart; a later chain, if any, has its own retry.
  }
  // Cleared before the call, so a still-busy renderer posts the next retry of this chain.
  resetRetryPending_ = false;
  OnNetWorkReset();
}

}  // namespace dlna
