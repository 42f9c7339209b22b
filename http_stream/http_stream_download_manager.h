#ifndef HTTP_STREAM_HTTP_STREAM_DOWNLOAD_MANAGER_H_
#define HTTP_STREAM_HTTP_STREAM_DOWNLOAD_MANAGER_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/md5.h"
#include "base/observer_list.h"
#include "base/task_runner.h"
#include "base/waitable_event.h"
#include "http_stream/http_stream_downloader.h"
#include "http_stream/temp_file.h"

namespace http_stream {

class LegacyHTTPStream;

// Told about the transfers of the download manager, on the thread that causes the change:
// started on the thread that called Download()/StartDownload(), failed and finished on the
// manager's loop. Never called with the manager's locks held.
class HttpStreamDownloadObserver {
 public:
  virtual void OnDownloadStarted() = 0;
  virtual void OnDownloadFailed() = 0;
  virtual void OnDownloadFinished() = 0;

 protected:
  virtual ~HttpStreamDownloadObserver() = default;
};

// Downloads pushed media into a temporary file named after the item's MD5 and serves that file
// to the engine through one LegacyHTTPStream while it grows. A file whose MD5 already matches is
// served with no download. A stream seek far from the downloaded data restarts the download at
// the new place with a Range request (LegacyHTTPStream::Seek calls Download()).
//
// Ownership: shared (GetInstance(), or Create() in tests); the stream and the transfer callbacks
// hold weak references only.
//
// Threads: built on the thread whose loop it captures (the main thread); the transfer's progress
// and completion are posted there. Download(), StartDownload(), StopDownload() and GetStream() may
// be called from any thread (the UPnP action threads, the engine's threads, the main thread);
// they run one at a time and block their caller while an old transfer ends or a complete file is
// verified. The posted callbacks take only the short state lock, so the main loop never waits for
// a transfer.
class HttpStreamDownloadManager : public std::enable_shared_from_this<HttpStreamDownloadManager> {
 public:
  // downloadState_ values. `downloading` keeps the name the traces print.
  enum DownloadState : int32_t {
    kComplete = 0,
    kFailed = 1,
    downloading = 2,
    kIdle = 5,
  };

  // The process-wide manager, created on first use on the thread whose loop it keeps (which must
  // have one: the main thread, at start-up) and released through the program's exit callback list.
  static std::shared_ptr<HttpStreamDownloadManager> GetInstance();
  // A manager bound to the calling thread's loop (base::CurrentTaskRunner()).
  static std::shared_ptr<HttpStreamDownloadManager> Create();

  ~HttpStreamDownloadManager();
  HttpStreamDownloadManager(const HttpStreamDownloadManager&) = delete;
  HttpStreamDownloadManager& operator=(const HttpStreamDownloadManager&) = delete;

  // Installed once by the player manager's set-up; without one, the first start makes its own.
  void SetDownloader(std::shared_ptr<HttpStreamDownloader> downloader);

  // Stops the running transfer and starts the media `url` from byte `start` (the item is `size`
  // bytes from there, 0 if unknown) into `path` (empty: the hash-named temp file); the stream is
  // pointed at it with its read position at `position`. Each item gets a stream of its own: the
  // previous one is closed (its reads wait, its seeks do nothing), since an engine session that
  // is being retired may still hold it (see RestartForSeek()).
  // A file of an earlier run that may be complete is verified by the downloader, off the
  // caller's thread. Returns 0 when a stream is available, -1 when not.
  int Download(int64_t start,
               int64_t size,
               int64_t position,
               const base::MD5Digest& hash,
               const std::string& url,
               const std::string& path);
  // A far seek of `stream`: restarts the current item's download at `start` (`size` bytes from
  // there) with the read position at `position`. Ignored (returns -1) unless `stream` is the
  // current item's, so that a seek of an engine session being retired cannot move the download.
  int RestartForSeek(LegacyHTTPStream* stream, int64_t start, int64_t size, int64_t position);
  void StartDownload();
  void StopDownload();
  // The stream, with one reference added for the caller (Release() it); null after a failure.
  LegacyHTTPStream* GetStream();

  // Where the transfer callbacks go: the manager's loop, the manager (weakly) and the run they
  // belong to, so that a late callback of an earlier run is dropped.
  struct CallbackTarget {
    base::TaskRunnerRef loop;
    std::weak_ptr<HttpStreamDownloadManager> manager;
    uint64_t run = 0;
  };
  // Given to the downloader: called on its thread, they post themselves to the manager's loop.
  static void SafeOnProgress(const CallbackTarget& target, int64_t written, int64_t total);
  static void SafeOnFinished(const CallbackTarget& target, bool ok, bool verified);

  void AddObserver(HttpStreamDownloadObserver* observer) { observers_.AddObserver(observer); }
  void RemoveObserver(HttpStreamDownloadObserver* observer) { observers_.RemoveObserver(observer); }

  int32_t download_state() const;
  // The cap on the temporary media folder (bytes; kDefaultTempCacheLimitBytes unless set): it is
  // enforced when a download starts and when one ends, least recently played files first, never
  // the current item's file.
  void SetTempCacheLimit(int64_t bytes);
  // Shortens the 60 s stall limit of later transfers.
  void SetLowSpeedTimeForTesting(uint16_t seconds);

 private:
  struct PassKey {};

 public:
  explicit HttpStreamDownloadManager(PassKey);

 private:
  // Download() (`seeking` null: a new item) and RestartForSeek() (`seeking`: the stream that
  // asks; the item's hash and URL are the manager's).
  int RunDownload(const LegacyHTTPStream* seeking,
                  int64_t start,
                  int64_t size,
                  int64_t position,
                  const base::MD5Digest& hash,
                  const std::string& url,
                  const std::string& path);
  // Each needs operationLock_ held; they return true when observers are to hear "started".
  bool DownloadLocked(int64_t start,
                      int64_t size,
                      int64_t position,
                      const base::MD5Digest& hash,
                      const std::string& url,
                      const std::string& path,
                      bool newItem);
  bool StartDownloadLocked();
  void StopDownloadLocked();
  LegacyHTTPStream* GetStreamLocked();
  // On the manager's loop.
  void OnProgress(uint64_t run, int64_t written, int64_t total);
  void OnFinished(uint64_t run, bool ok, bool verified);
  // Keeps the temporary folder under its cap; the current file stays. No lock held.
  void TrimTempFolderFor(const std::string& current);

  const base::TaskRunnerRef loop_;
  CompleteFileChecker completeFiles_;
  base::ObserverList<HttpStreamDownloadObserver> observers_;
  // Signalled when a transfer run on the worker thread ends.
  base::WaitableEvent eventEnd_{base::WaitableEvent::ResetPolicy::kManual,
                                base::WaitableEvent::InitialState::kNotSignaled};

  // Serialises Download(), StartDownload(), StopDownload() and GetStream(); held while they
  // wait. Taken before lock_.
  std::mutex operationLock_;
  // Guards the fields below for short sections; taken before the stream's lock, never held
  // while waiting or calling observers.
  mutable std::mutex lock_;
  base::MD5Digest hash_ = {};
  std::string path_;
  std::string url_;
  std::shared_ptr<HttpStreamDownloader> downloader_;
  LegacyHTTPStream* stream_ = nullptr;  // One reference held.
  int32_t downloadState_ = kIdle;
  int64_t start_ = 0;
  int64_t size_ = 0;
  bool complete_ = false;
  uint64_t run_ = 0;  // The transfer whose callbacks count.
  uint16_t lowSpeedTime_ = 60;
  int64_t tempCacheLimit_ = kDefaultTempCacheLimitBytes;
};

}  // namespace http_stream

#endif  // HTTP_STREAM_HTTP_STREAM_DOWNLOAD_MANAGER_H_
