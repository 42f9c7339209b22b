#ifndef HTTP_STREAM_HTTP_STREAM_DOWNLOADER_H_
#define HTTP_STREAM_HTTP_STREAM_DOWNLOADER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/md5.h"
#include "base/waitable_event.h"

namespace base {
class Thread;
}  // namespace base

namespace http_stream {

// What the manager asks the downloader to fetch.
struct DownloadParams {
  std::string url;    // http or https only; UTF-8.
  std::string path;   // The file to create (truncated) and fill from its first byte.
  std::string range;  // "<first byte>-" for a restart inside the media, empty for the whole.
  uint16_t lowSpeedTime = 60;  // Seconds below 1 byte/s after which the transfer fails.
  // The item's MD5 (all zero when unknown). A download from the first byte hashes what it stores
  // as it arrives and tells whether the whole file matched.
  base::MD5Digest hash = {};
  // The file at `path` may already hold the whole item (left by an earlier run): hash it once at
  // full speed on the worker thread, and report it complete with no request when it matches;
  // otherwise it is emptied and downloaded as usual. Only for a download from the first byte.
  bool verifyExisting = false;
};

// One HTTP download at a time into a file, with libcurl on the worker thread
// "Zemor dlna downloader" (started with the downloader, on the thread that builds it and that
// must destroy it; kept for the downloader's lifetime).
//
// Threads: RunAsThread(), WaitUntilIdle() and the destructor are called by the download manager,
// one at a time (the manager serialises them), from whichever thread drives it. RequestStop() and
// IsStopRequested() may be called from any thread. The progress and finished callbacks run on
// the worker thread; they must not block.
//
// Outcome of one run: the finished callback is called once with true when the body has been
// stored whole, or with false when the transfer failed (connection, stall, HTTP status of 400 or
// more, an empty body, a scheme other than http/https, a file write error). A run that was stopped
// reports false as well, after RequestStop() (see IsStopRequested()). `verified` is true when the
// stored file is the whole item and its MD5 equals DownloadParams::hash.
class HttpStreamDownloader {
 public:
  // (bytes written, total length of the body; -1 while the server gave no length).
  using ProgressCallback = std::function<void(int64_t written, int64_t total)>;
  using FinishedCallback = std::function<void(bool ok, bool verified)>;

  HttpStreamDownloader();
  ~HttpStreamDownloader();
  HttpStreamDownloader(const HttpStreamDownloader&) = delete;
  HttpStreamDownloader& operator=(const HttpStreamDownloader&) = delete;

  // Creates the file at `params.path` and posts the transfer to the worker thread, which signals
  // `endEvent` when the transfer has ended. `startEvent` is signalled when this call returns,
  // whatever the outcome. Returns false, with no transfer running and `endEvent` untouched, when
  // the file cannot be created or the worker thread cannot run. Call WaitUntilIdle() first.
  bool RunAsThread(const DownloadParams& params,
                   base::WaitableEvent* startEvent,
                   base::WaitableEvent* endEvent,
                   ProgressCallback progress,
                   FinishedCallback finished);

  // Asks the current transfer to end at once: its connection is shut down, so libcurl returns
  // from its wait right away (a restart after a far seek need not wait for the next data).
  void RequestStop();
  bool IsStopRequested() const { return stop_.load(std::memory_order_acquire); }

  // Stops the transfer still running, if any, and waits until the worker has left it.
  void WaitUntilIdle();

  // For libcurl's socket callbacks (worker thread): they track the transfer's connection, so
  // that RequestStop() can shut it down from another thread.
  int OpenSocket(int family, int type, int protocol);
  int CloseSocket(int fd);

 private:
  // Worker thread.
  void RunLibcurl(base::WaitableEvent* endEvent);
  bool PerformTransfer();
  // Hashes the existing file; true when it is the whole item (then reported as stored).
  bool VerifyExisting();
  // The libcurl callbacks (static trampolines into the members below).
  static size_t OnWriteThunk(char* data, size_t size, size_t count, void* self);
  static size_t OnHeaderThunk(char* data, size_t size, size_t count, void* self);
  static int OnXferInfoThunk(void* self, int64_t, int64_t, int64_t, int64_t);

  size_t OnWrite(const char* data, size_t size);
  void ReportFinished(bool ok);
  void CloseFile();

  // Set by RunAsThread() before the run is posted, then used by the worker only.
  DownloadParams params_;
  int64_t rangeStart_ = 0;  // Offset asked for with the range, 0 without one.
  int64_t skip_ = 0;        // Body bytes still to drop (a server that ignored the range).
  int64_t total_ = -1;      // Body bytes to store; -1 until the server gives a length.
  int64_t written_ = 0;     // Bytes stored in the file.
  bool statusChecked_ = false;
  bool hashing_ = false;  // The stored bytes go through md5_ (a download from the first byte).
  std::unique_ptr<base::MD5Context> md5_;
  bool verifiedWhole_ = false;  // VerifyExisting() found the whole item.
  bool reported_ = false;       // The finished callback has been called for this run.
  int fd_ = -1;
  void* curl_ = nullptr;  // The running CURL easy handle; worker thread only.
  ProgressCallback progress_;
  FinishedCallback finished_;

  bool curlInitialised_ = false;  // RunAsThread() and the destructor only.
  std::mutex socketLock_;
  int socket_ = -1;  // Guarded by socketLock_: the open connection, -1 when none.

  std::atomic<bool> finishedFlag_{false};
  std::atomic<bool> stop_{false};
  // Signalled while no run is queued or running.
  base::WaitableEvent idle_{base::WaitableEvent::ResetPolicy::kManual,
                            base::WaitableEvent::InitialState::kSignaled};
  std::unique_ptr<base::Thread> thread_;
};

}  // namespace http_stream

#endif  // HTTP_STREAM_HTTP_STREAM_DOWNLOADER_H_
