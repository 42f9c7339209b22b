/*
 * Runs one download at a time into a file and serves that file to the engine through a single
 * reference-counted LegacyHTTPStream. Public calls hold operationLock_ for the whole operation and
 * take lock_ only around short reads and writes of state. Download and RestartForSeek pass through
 * RunDownload to DownloadLocked, which stops the old transfer, records the item and resets the
 * stream, and then to StartDownloadLocked, which either serves an already verified file or
 * launches the downloader thread. Downloader callbacks carry a weak manager reference and a run
 * number and are posted to the manager's loop, where OnProgress and OnFinished drop any run other
 * than run_. eventEnd_ ties the end of a worker run to the waits in stop, start and the
 * destructor.
 */
#include "http_stream/http_stream_download_manager.h"

#include <unistd.h>

#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "base/check.h"
#include "base/lazy_singleton.h"
#include "base/location.h"
#include "base/trace.h"
#include "http_stream/legacy_http_stream.h"

namespace http_stream {

namespace {

// Default stall limit in seconds, passed to each transfer as DownloadParams::lowSpeedTime.
constexpr uint16_t kLowSpeedTimeSeconds = 60;

// The lazy singleton: the manager itself is shared, so the exit list destroys this holder, which
// drops the process's reference.
class ManagerHolder {
 public:
  ManagerHolder() : manager_(HttpStreamDownloadManager::Create()) {}
  const std::shared_ptr<HttpStreamDownloadManager>& manager() const { return manager_; }

 private:
  const std::shared_ptr<HttpStreamDownloadManager> manager_;
};

}  // namespace

// static
std::shared_ptr<HttpStreamDownloadManager> HttpStreamDownloadManager::GetInstance() {
  // A null holder gives a null manager.
  ManagerHolder* holder = base::LazySingleton<ManagerHolder>::Get();
  return holder ? holder->manager() : nullptr;
}

// static
std::shared_ptr<HttpStreamDownloadManager> HttpStreamDownloadManager::Create() {
  // PassKey is private, so only Create() (and GetInstance() through it) can build a manager, while
  // make_shared can still reach the public constructor.
  return std::make_shared<HttpStreamDownloadManager>(PassKey());
}

// The task runner is captured at construction, so callbacks are posted to the loop of the thread
// that built the manager.
HttpStreamDownloadManager::HttpStreamDownloadManager(PassKey)
    : loop_(base::CurrentTaskRunner()), lowSpeedTime_(kLowSpeedTimeSeconds) {
  // Progress and completion have nowhere to go without the builder's loop.
  ZM_CHECK(loop_);
}

HttpStreamDownloadManager::~HttpStreamDownloadManager() {
  // The worker signals eventEnd_, a member: let it finish first.
  if (downloader_) {
    downloader_->WaitUntilIdle();
  }
  if (stream_) {
    stream_->Release();
  }
}

void HttpStreamDownloadManager::SetDownloader(std::shared_ptr<HttpStreamDownloader> downloader) {
  std::scoped_lock operation(operationLock_);
  std::scoped_lock lock(lock_);
  downloader_ = std::move(downloader);
}

int HttpStreamDownloadManager::Download(int64_t start,
                                        int64_t size,
                                        int64_t position,
                                        const base::MD5Digest& hash,
                                        const std::string& url,
                                        const std::string& path) {
  return RunDownload(nullptr, start, size, position, hash, url, path);
}

int HttpStreamDownloadManager::RestartForSeek(LegacyHTTPStream* stream,
                                              int64_t start,
                                              int64_t size,
                                              int64_t position) {
  return RunDownload(stream, start, size, position, {}, std::string(), std::string());
}

int HttpStreamDownloadManager::RunDownload(const LegacyHTTPStream* seeking,
                                           int64_t start,
                                           int64_t size,
                                           int64_t position,
                                           const base::MD5Digest& hash,
                                           const std::string& url,
                                           const std::string& path) {
  bool started = false;
  int result = -1;
  {
    std::scoped_lock operation(operationLock_);
    base::MD5Digest itemHash = hash;
    std::string itemUrl = url;
    if (seeking) {
      std::scoped_lock lock(lock_);
      if (stream_ != seeking) {
        base::Trace("int HttpStreamDownloadManager::RestartForSeek(){ another item }\r\n");
        return -1;
      }
      itemHash = hash_;
      itemUrl = url_;
    }
    started = DownloadLocked(start, size, position, itemHash, itemUrl, path, seeking == nullptr);
    // GetStreamLocked adds a reference for its caller. Here it is dropped at once, because
    // RunDownload only reports whether a stream is available (0) or the state is kFailed (-1).
    if (LegacyHTTPStream* current = GetStreamLocked()) {
      current->Release();
      result = 0;
    }
  }
  // Observers are told after operationLock_ is released, so they never run with the manager's
  // locks held.
  if (started) {
    observers_.Notify(&HttpStreamDownloadObserver::OnDownloadStarted);
  }
  return result;
}

bool HttpStreamDownloadManager::DownloadLocked(int64_t start,
                                               int64_t size,
                                               int64_t position,
                                               const base::MD5Digest& hash,
                                               const std::string& url,
                                               const std::string& path,
                                               bool newItem) {
  // Closes the current stream and waits for the running transfer to end before the item's fields
  // change.
  StopDownloadLocked();
  // An empty path means the temporary file named after the hash. RestartForSeek always passes an
  // empty path.
  std::string file = path.empty() ? TempFilePath(hash) : path;
  LegacyHTTPStream* previous = nullptr;
  {
    std::scoped_lock lock(lock_);
    if (newItem) {
      // The old one was closed by StopDownloadLocked(); whoever still holds it waits on it until
      // they let go. The new one exists before the transfer, which reports to it.
      previous =
          std::exchange(stream_, new LegacyHTTPStream(hash, file, url, start, weak_from_this()));
    }
    hash_ = hash;
    url_ = url;
    start_ = start;
    size_ = size;
    path_ = file;
    if (stream_) {
      stream_->Reset(url, file, hash, position);
      // Only a download from byte 0 covers the whole item, so only then is `size` the total size.
      // In a ranged restart it counts from `start`.
      if (start == 0) {
        stream_->SetTotalSize(size);
      }
    }
  }
  if (previous) {
    previous->Release();
  }
  // Returns false when a transfer is still running or the file is already verified. Otherwise
  // returns true, including when the thread could not be launched.
  return StartDownloadLocked();
}

void HttpStreamDownloadManager::StartDownload() {
  bool started = false;
  {
    std::scoped_lock operation(operationLock_);
    started = StartDownloadLocked();
  }
  if (started) {
    observers_.Notify(&HttpStreamDownloadObserver::OnDownloadStarted);
  }
}

void HttpStreamDownloadManager::StopDownload() {
  std::scoped_lock operation(operationLock_);
  StopDownloadLocked();
}

LegacyHTTPStream* HttpStreamDownloadManager::GetStream() {
  std::scoped_lock operation(operationLock_);
  return GetStreamLocked();
}

bool HttpStreamDownloadManager::StartDownloadLocked() {
  std::shared_ptr<HttpStreamDownloader> downloader;
  base::MD5Digest hash;
  std::string path;
  std::string url;
  int64_t start = 0;
  uint16_t lowSpeedTime = 0;
  {
    std::scoped_lock lock(lock_);
    // A run in the `downloading` state is left alone, and the caller hears nothing.
    if (downloadState_ != kIdle && downloadState_ != kComplete && downloadState_ != kFailed) {
      base::TraceF("void HttpStreamDownloadManager::StartDownload(){ downloadState_(%d) }\r\n",
                   downloadState_);
      return false;
    }
    // A snapshot is taken under lock_, so the waits below run without it.
    downloader = downloader_;
    hash = hash_;
    path = path_;
    url = url_;
    start = start_;
    lowSpeedTime = lowSpeedTime_;
  }
  // A finished or failed run may still be leaving libcurl; its end must not count for the next.
  if (downloader) {
    downloader->WaitUntilIdle();
  }
  // Reset only after WaitUntilIdle, so the next StopDownloadLocked waits for this run's signal and
  // not the previous one's.
  eventEnd_.Reset();

  // A file already known to match its hash is served as complete with no transfer. Returning false
  // keeps observers from hearing "started".
  if (completeFiles_.IsVerified(path, hash)) {
    MarkPlayed(path);
    std::scoped_lock lock(lock_);
    complete_ = true;
    downloadState_ = kComplete;
    if (stream_) {
      stream_->SetFailed(false);
      stream_->OpenComplete();
    }
    return false;
  }

  DownloadParams params;
  params.url = url;
  params.path = path;
  // An open-ended byte range: a start of 1048576 gives "1048576-". A start of 0 sends no range.
  params.range = start > 0 ? fmt::format("{}-", start) : std::string();
  params.lowSpeedTime = lowSpeedTime;
  params.hash = hash;
  // A file left by an earlier run may be the whole item: the downloader hashes it on its own
  // thread (the caller, often a UPnP action, does not wait for that) and downloads only when it
  // does not match. Meanwhile the stream's reads wait as for late data.
  params.verifyExisting = start == 0 && !IsZeroHash(hash) && access(path.c_str(), F_OK) == 0;
  if (params.verifyExisting) {
    MarkPlayed(path);
  }
  TrimTempFolderFor(path);
  CallbackTarget target;
  {
    std::scoped_lock lock(lock_);
    if (!downloader_) {
      // Created on first need when SetDownloader was never called.
      downloader_ = std::make_shared<HttpStreamDownloader>();
    }
    downloader = downloader_;
    // A new run number. Callbacks still in flight from older runs no longer match run_ and are
    // dropped.
    target = CallbackTarget{loop_, weak_from_this(), ++run_};
    if (stream_) {
      stream_->SetFailed(false);
      stream_->SetStartOffset(start);
    }
    // Before the transfer exists, so that its first report finds the state it belongs to.
    downloadState_ = downloading;
    complete_ = false;
  }
  base::WaitableEvent eventStart(base::WaitableEvent::ResetPolicy::kManual,
                                 base::WaitableEvent::InitialState::kNotSignaled);
  const bool running = downloader->RunAsThread(
      params, &eventStart, &eventEnd_,
      [target](int64_t written, int64_t total) { SafeOnProgress(target, written, total); },
      [target](bool ok, bool verified) { SafeOnFinished(target, ok, verified); });
  if (!running) {
    // No transfer will end or report: do both here, so that StopDownload() does not wait and the
    // failure reaches the stream and the observers like any other.
    eventEnd_.Signal();
    // Posted rather than called here, because OnFinished must run on the manager's loop.
    loop_->PostTask(FROM_HERE("HttpStreamDownloadManager::SafeOnFinished"),
                    [manager = target.manager, run = target.run] {
                      if (std::shared_ptr<HttpStreamDownloadManager> self = manager.lock()) {
                        self->OnFinished(run, false, false);
                      }
                    });
  }
  base::Trace("void HttpStreamDownloadManager::StartDownload(){ eventStart.Wait() }\r\n");
  // The caller stays blocked here until the downloader signals eventStart.
  eventStart.Wait();
  base::Trace("void HttpStreamDownloadManager::StartDownload(){ return }\r\n");
  return true;
}

void HttpStreamDownloadManager::StopDownloadLocked() {
  std::shared_ptr<HttpStreamDownloader> downloader;
  {
    std::scoped_lock lock(lock_);
    if (stream_) {
      stream_->Close();
    }
    downloader = downloader_;
    // No downloader was ever made, so nothing can be running: straight to idle.
    if (!downloader) {
      downloadState_ = kIdle;
      return;
    }
    // In complete, failed or idle there is no transfer to stop, and the state is left as it is.
    if (downloadState_ != downloading) {
      base::Trace(
          "void HttpStreamDownloadManager::StopDownload(){ HttpStreamDownloadManager::downloading "
          "!= downloadState_ }\r\n");
      return;
    }
    // Whatever the stopped run still reports no longer counts.
    ++run_;
  }
  downloader->RequestStop();
  base::Trace("void HttpStreamDownloadManager::StopDownload(){ eventEnd_.Wait() }\r\n");
  // Waits without lock_, so callbacks on the loop can still take it while the worker winds down.
  eventEnd_.Wait();
  base::Trace("void HttpStreamDownloadManager::StopDownload(){ SetDownloadState() }\r\n");
  std::scoped_lock lock(lock_);
  downloadState_ = kIdle;
}

LegacyHTTPStream* HttpStreamDownloadManager::GetStreamLocked() {
  std::scoped_lock lock(lock_);
  if (!stream_) {
    // Made on first request from the current item's fields when no Download created one.
    stream_ = new LegacyHTTPStream(hash_, path_, url_, start_, weak_from_this());
  }
  // After a failure the stream is kept but not handed out.
  if (downloadState_ == kFailed) {
    return nullptr;
  }
  // Reopened as a complete file or as a growing one, depending on complete_, before the caller's
  // reference is added.
  stream_->SetComplete(complete_);
  if (complete_) {
    stream_->OpenComplete();
  } else {
    stream_->OpenGrowing();
  }
  stream_->AddRef();
  return stream_;
}

// static
void HttpStreamDownloadManager::SafeOnProgress(const CallbackTarget& target,
                                               int64_t written,
                                               int64_t total) {
  if (target.manager.expired()) {
    return;
  }
  // Off the loop, only the weak reference and the values are posted. On the loop, the call goes
  // straight through.
  if (!target.loop->BelongsToCurrentThread()) {
    // Only a weak reference travels: the manager is never kept alive (or destroyed) here.
    target.loop->PostTask(FROM_HERE("HttpStreamDownloadManager::SafeOnProgress"),
                          [manager = target.manager, run = target.run, written, total] {
                            if (std::shared_ptr<HttpStreamDownloadManager> self = manager.lock()) {
                              self->OnProgress(run, written, total);
                            }
                          });
    return;
  }
  if (std::shared_ptr<HttpStreamDownloadManager> self = target.manager.lock()) {
    self->OnProgress(target.run, written, total);
  }
}

// static
void HttpStreamDownloadManager::SafeOnFinished(const CallbackTarget& target,
                                               bool ok,
                                               bool verified) {
  if (target.manager.expired()) {
    return;
  }
  if (!target.loop->BelongsToCurrentThread()) {
    target.loop->PostTask(FROM_HERE("HttpStreamDownloadManager::SafeOnFinished"),
                          [manager = target.manager, run = target.run, ok, verified] {
                            if (std::shared_ptr<HttpStreamDownloadManager> self = manager.lock()) {
                              self->OnFinished(run, ok, verified);
                            }
                          });
    return;
  }
  if (std::shared_ptr<HttpStreamDownloadManager> self = target.manager.lock()) {
    self->OnFinished(target.run, ok, verified);
  }
}

void HttpStreamDownloadManager::OnProgress(uint64_t run, int64_t written, int64_t total) {
  ZM_DCHECK(!loop_ || loop_->BelongsToCurrentThread());
  std::scoped_lock lock(lock_);
  // Stale runs, a total of 0 and the absence of a stream are all ignored.
  if (run != run_ || total == 0 || !stream_) {
    return;
  }
  if (total < 0) {
    // No length from the server: the item's size, when known, stands in for it.
    const int64_t end = size_ > 0 ? stream_->start_offset() + size_ : 0;
    stream_->UpdateProgress(true, size_, end, written);
  } else {
    // A known total counts from the start offset, so the end is offset + total.
    stream_->UpdateProgress(false, total, stream_->start_offset() + total, written);
  }
}

void HttpStreamDownloadManager::OnFinished(uint64_t run, bool ok, bool verified) {
  ZM_DCHECK(!loop_ || loop_->BelongsToCurrentThread());
  bool finished = false;
  bool failed = false;
  std::string path;
  {
    std::scoped_lock lock(lock_);
    if (run != run_ || downloadState_ != downloading) {
      return;
    }
    path = path_;
    if (ok) {
      downloadState_ = kComplete;
      // Remembered only for a whole file from byte 0. A ranged file does not hold the whole item.
      if (verified && start_ == 0) {
        // Hashed as it was stored (or read once by the verification): a replay opens it at once.
        completeFiles_.Remember(path_, hash_);
      }
      if (stream_ && !stream_->length_known_by_transfer()) {
        stream_->CompleteWithoutLength();
      }
      finished = true;
    } else {
      if (stream_) {
        stream_->SetFailed(true);
      }
      downloadState_ = kFailed;
      // A failure after RequestStop() leaves the state kFailed but does not notify observers.
      failed = !(downloader_ && downloader_->IsStopRequested());
    }
  }
  // Trimming runs after lock_ is released.
  TrimTempFolderFor(path);
  if (finished) {
    observers_.Notify(&HttpStreamDownloadObserver::OnDownloadFinished);
  }
  if (failed) {
    observers_.Notify(&HttpStreamDownloadObserver::OnDownloadFailed);
  }
}

int32_t HttpStreamDownloadManager::download_state() const {
  std::scoped_lock lock(lock_);
  return downloadState_;
}

void HttpStreamDownloadManager::SetTempCacheLimit(int64_t bytes) {
  std::scoped_lock lock(lock_);
  tempCacheLimit_ = bytes;
}

void HttpStreamDownloadManager::TrimTempFolderFor(const std::string& current) {
  int64_t limit = 0;
  {
    std::scoped_lock lock(lock_);
    limit = tempCacheLimit_;
  }
  // A path with no parent folder skips trimming.
  const std::string folder = std::filesystem::path(current).parent_path().string();
  if (!folder.empty()) {
    TrimTempFolder(folder, limit, {current});
  }
}

// Read by StartDownloadLocked, so the value applies only to transfers started afterwards.
void HttpStreamDownloadManager::SetLowSpeedTimeForTesting(uint16_t seconds) {
  std::scoped_lock lock(lock_);
  lowSpeedTime_ = seconds;
}

}  // namespace http_stream
