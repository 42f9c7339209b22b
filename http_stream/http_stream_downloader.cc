#include "http_stream/http_stream_downloader.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <type_traits>
#include <utility>

#include <curl/curl.h>

#include "base/location.h"
#include "base/thread.h"
#include "base/trace.h"
#include "http_stream/temp_file.h"

namespace http_stream {

namespace {

static_assert(std::is_same_v<curl_off_t, int64_t>, "the progress trampoline assumes int64_t");
static_assert(std::is_same_v<curl_socket_t, int>, "the socket trampolines assume int");

constexpr char kThreadName[] = "Zemor dlna downloader";
// Overall limit, in seconds (a long one: slow songs are fine as long as bytes keep coming).
constexpr long kTransferTimeoutSeconds = 60000;
// Only these schemes are fetched, on the first request and on every redirect.
constexpr char kAllowedProtocols[] = "http,https";
constexpr long kMaxRedirects = 30;

struct CurlEasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using ScopedCurl = std::unique_ptr<CURL, CurlEasyDeleter>;

// Signals an event when it goes out of scope.
class ScopedSignal {
 public:
  explicit ScopedSignal(base::WaitableEvent* event) : event_(event) {}
  ~ScopedSignal() {
    if (event_) {
      event_->Signal();
    }
  }
  ScopedSignal(const ScopedSignal&) = delete;
  ScopedSignal& operator=(const ScopedSignal&) = delete;

 private:
  base::WaitableEvent* event_;
};

// "<first>-" (or "<first>-<last>") to its first offset; 0 when empty or unreadable.
curl_socket_t OpenSocketThunk(void* self, curlsocktype /*purpose*/, curl_sockaddr* address) {
  const int fd = static_cast<HttpStreamDownloader*>(self)->OpenSocket(
      address->family, address->socktype, address->protocol);
  return fd < 0 ? CURL_SOCKET_BAD : fd;
}

int CloseSocketThunk(void* self, curl_socket_t fd) {
  return static_cast<HttpStreamDownloader*>(self)->CloseSocket(fd);
}

int64_t RangeStart(const std::string& range) {
  int64_t start = 0;
  std::from_chars(range.data(), range.data() + range.size(), start);
  return std::max<int64_t>(start, 0);
}

bool WriteAll(int fd, const char* data, size_t size, int64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done,
                             static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

}  // namespace

HttpStreamDownloader::HttpStreamDownloader()
    : thread_(std::make_unique<base::Thread>(kThreadName)) {
  // Started (and later stopped) on the thread that builds the downloader, which owns it; the
  // transfers are started from whichever thread asks (UPnP action threads, engine threads).
  thread_->Start();
}

HttpStreamDownloader::~HttpStreamDownloader() {
  if (!finishedFlag_.load(std::memory_order_acquire)) {
    RequestStop();
  }
  if (thread_) {
    thread_->Stop();
  }
  CloseFile();
  if (curlInitialised_) {
    curl_global_cleanup();
  }
}

bool HttpStreamDownloader::RunAsThread(const DownloadParams& params,
                                       base::WaitableEvent* startEvent,
                                       base::WaitableEvent* endEvent,
                                       ProgressCallback progress,
                                       FinishedCallback finished) {
  ScopedSignal signalStart(startEvent);
  // The fields below belong to the worker while a run is queued or running.
  WaitUntilIdle();

  params_ = params;
  rangeStart_ = params_.range.empty() ? 0 : RangeStart(params_.range);
  skip_ = 0;
  total_ = -1;
  written_ = 0;
  statusChecked_ = false;
  hashing_ = rangeStart_ == 0 && !IsZeroHash(params_.hash);
  md5_ = hashing_ ? std::make_unique<base::MD5Context>() : nullptr;
  reported_ = false;
  verifiedWhole_ = false;
  finishedFlag_.store(false, std::memory_order_release);
  stop_.store(false, std::memory_order_release);
  progress_ = std::move(progress);
  finished_ = std::move(finished);

  CloseFile();
  if (!curlInitialised_) {
    // On the first transfer, not at start-up: it sets up the TLS library, a few megabytes that
    // an idle renderer does without. Reference-counted and thread-safe in the libcurl we build
    // against (7.84 and later).
    curlInitialised_ = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  }
  // A file to verify keeps its bytes until the hash has been compared; it is read back, so it is
  // opened for reading too.
  const bool verify = params_.verifyExisting && hashing_;
  fd_ = open(params_.path.c_str(),
             verify ? (O_RDWR | O_CREAT | O_CLOEXEC) : (O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC),
             0600);
  if (fd_ < 0) {
    return false;
  }
  if (!thread_->IsRunning()) {
    CloseFile();
    return false;
  }
  idle_.Reset();
  bool posted = thread_->task_runner()->PostTask(FROM_HERE("HttpStreamDownloader::RunAsThread"),
                                                 [this, endEvent] { RunLibcurl(endEvent); });
  if (!posted) {
    CloseFile();
    idle_.Signal();
    return false;
  }
  return true;
}

void HttpStreamDownloader::WaitUntilIdle() {
  if (idle_.IsSignaled()) {
    return;
  }
  RequestStop();
  idle_.Wait();
}

void HttpStreamDownloader::RunLibcurl(base::WaitableEvent* endEvent) {
  // Declared first, destroyed last: nothing of this object is touched once idle_ is signalled,
  // since the next run may then begin.
  ScopedSignal signalIdle(&idle_);
  ScopedSignal signalEnd(endEvent);

  bool ok = false;
  if (params_.verifyExisting && hashing_ && !IsStopRequested() && VerifyExisting()) {
    ok = true;
  } else if (!IsStopRequested()) {
    ScopedCurl curl(curl_easy_init());
    if (curl) {
      curl_ = curl.get();
      ok = PerformTransfer();
      curl_ = nullptr;
    }
  }
  ReportFinished(ok);
  CloseFile();
}

bool HttpStreamDownloader::PerformTransfer() {
  CURL* curl = static_cast<CURL*>(curl_);
  const long lowSpeedTime = params_.lowSpeedTime;
  // Options in a fixed order; the ones after CURLOPT_FOLLOWLOCATION harden the transfer (allowed
  // schemes, bounded redirects) and let a stop request end it while the server sends nothing.
  bool set = curl_easy_setopt(curl, CURLOPT_URL, params_.url.c_str()) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTransferTimeoutSeconds) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, lowSpeedTime) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_HEADER, 0L) == CURLE_OK &&
             (params_.range.empty() ||
              curl_easy_setopt(curl, CURLOPT_RANGE, params_.range.c_str()) == CURLE_OK) &&
             curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnWriteThunk) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_WRITEDATA, this) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeaderThunk) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_HEADERDATA, this) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnXferInfoThunk) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &OpenSocketThunk) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, this) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &CloseSocketThunk) == CURLE_OK &&
             curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, this) == CURLE_OK;
  if (!set) {
    return false;
  }
  CURLcode code = curl_easy_perform(curl);
  base::TraceF("void HttpStreamDownloader::RunLibcurl(){ code(%d) }\r\n", static_cast<int>(code));
  if (code != CURLE_OK) {
    return false;
  }
  // A body-less answer never reached the write callback: judge its status here. An empty body
  // is no media either: the engine would wait forever for its first byte.
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status >= 200 && status < 400 && written_ > 0;
}

bool HttpStreamDownloader::VerifyExisting() {
  struct stat info = {};
  if (fd_ < 0 || fstat(fd_, &info) != 0) {
    return false;
  }
  if (info.st_size > 0) {
    std::optional<base::MD5Digest> digest = HashFile(fd_, &stop_);
    if (digest && *digest == params_.hash) {
      written_ = total_ = info.st_size;
      finishedFlag_.store(true, std::memory_order_release);
      if (progress_) {
        progress_(written_, total_);
      }
      CloseFile();
      verifiedWhole_ = true;
      return true;
    }
  }
  if (IsStopRequested() || ftruncate(fd_, 0) != 0) {
    return false;
  }
  base::TraceF("bool HttpStreamDownloader::VerifyExisting(){ mismatch(%s) }\r\n", params_.path);
  return false;
}

void HttpStreamDownloader::RequestStop() {
  stop_.store(true, std::memory_order_release);
  std::scoped_lock lock(socketLock_);
  if (socket_ >= 0) {
    // Not close(): the descriptor stays the transfer's until libcurl closes it.
    shutdown(socket_, SHUT_RDWR);
  }
}

int HttpStreamDownloader::OpenSocket(int family, int type, int protocol) {
  const int fd = socket(family, type | SOCK_CLOEXEC, protocol);
  if (fd >= 0) {
    std::scoped_lock lock(socketLock_);
    socket_ = fd;
  }
  return fd;
}

int HttpStreamDownloader::CloseSocket(int fd) {
  {
    std::scoped_lock lock(socketLock_);
    if (socket_ == fd) {
      socket_ = -1;
    }
  }
  return close(fd);
}

size_t HttpStreamDownloader::OnWriteThunk(char* data, size_t size, size_t count, void* self) {
  return static_cast<HttpStreamDownloader*>(self)->OnWrite(data, size * count);
}

size_t HttpStreamDownloader::OnHeaderThunk(char*, size_t size, size_t count, void*) {
  return size * count;
}

int HttpStreamDownloader::OnXferInfoThunk(void* self, int64_t, int64_t, int64_t, int64_t) {
  // Called at least once a second even when no byte arrives: a non-zero answer aborts.
  return static_cast<HttpStreamDownloader*>(self)->IsStopRequested() ? 1 : 0;
}

size_t HttpStreamDownloader::OnWrite(const char* data, size_t size) {
  constexpr size_t kAbort = 0;
  if (!statusChecked_) {
    // The first body byte: the headers of the final answer (after redirects) are all in.
    statusChecked_ = true;
    CURL* curl = static_cast<CURL*>(curl_);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
      // An error page is not media.
      ReportFinished(false);
      return kAbort;
    }
    if (rangeStart_ > 0 && status == 200) {
      // The server ignored the range and sends the media from its first byte.
      skip_ = rangeStart_;
    }
    curl_off_t length = -1;
    if (status >= 200 && status < 400 &&
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0) {
      if (length <= skip_) {
        ReportFinished(false);
        return kAbort;
      }
      total_ = length - skip_;
    }
  }
  if (finishedFlag_.load(std::memory_order_acquire)) {
    return size;
  }
  if (IsStopRequested()) {
    return kAbort;
  }
  if (fd_ < 0) {
    ReportFinished(false);
    return kAbort;
  }
  const char* block = data;
  size_t blockSize = size;
  if (skip_ > 0) {
    size_t dropped = static_cast<size_t>(std::min<int64_t>(skip_, static_cast<int64_t>(size)));
    skip_ -= static_cast<int64_t>(dropped);
    block += dropped;
    blockSize -= dropped;
    if (blockSize == 0) {
      return size;
    }
  }
  if (!WriteAll(fd_, block, blockSize, written_)) {
    CloseFile();
    ReportFinished(false);
    return kAbort;
  }
  if (md5_) {
    // Stored in order from the first byte: the item's MD5 is known when the last block lands.
    md5_->Update(block, blockSize);
  }
  written_ += static_cast<int64_t>(blockSize);
  if (total_ > 0 && written_ >= total_) {
    finishedFlag_.store(true, std::memory_order_release);
    if (progress_) {
      progress_(written_, total_);
    }
    CloseFile();
    ReportFinished(true);
  } else if (progress_) {
    progress_(written_, total_);
  }
  return size;
}

void HttpStreamDownloader::ReportFinished(bool ok) {
  if (reported_) {
    return;
  }
  reported_ = true;
  bool verified = false;
  if (ok && hashing_) {
    verified = verifiedWhole_ || (md5_ && md5_->Final() == params_.hash);
  }
  md5_.reset();
  if (finished_) {
    finished_(ok, verified);
  }
}

void HttpStreamDownloader::CloseFile() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

}  // namespace http_stream
