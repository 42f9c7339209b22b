// The download manager, its libcurl downloader and the stream, against a real HTTP server on
// 127.0.0.1. The test thread plays both the manager's loop (a ManualTaskRunner it pumps) and the
// engine (stream reads and seeks).

#include "http_stream/http_stream_download_manager.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/exit_callback_list.h"
#include "base/manual_task_runner.h"
#include "base/md5.h"
#include "base/trace.h"
#include "http_stream/legacy_http_stream.h"
#include "tests/support/test_http_server.h"
#include "tests/support/wait_until.h"

namespace http_stream {
namespace {

using test_support::MakeContent;
using test_support::TestHttpServer;
using test_support::TestRoute;

// Drives the download manager, its libcurl downloader and the stream against a local test HTTP
// server, with the test thread both pumping the manager's ManualTaskRunner and reading or seeking
// the stream as the engine would. Each test points the manager at a fresh temporary folder through
// XDG variables and an ini file, records observer events and trace lines, and then checks the
// requests the server saw, the states the manager reached and the bytes in the hash-named media
// file. kTimeout bounds every wait in the fixture.
constexpr auto kTimeout = std::chrono::seconds(30);
constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * 1024;

// Streams are released through Release() rather than deleted, so StreamPtr hands them back when it
// goes out of scope.
struct StreamReleaser {
  void operator()(LegacyHTTPStream* stream) const { stream->Release(); }
};
using StreamPtr = std::unique_ptr<LegacyHTTPStream, StreamReleaser>;

// Collects observer callbacks as strings under a mutex, so Add and Take may run on different
// threads.
class RecordingObserver : public HttpStreamDownloadObserver {
 public:
  void OnDownloadStarted() override { Add("started"); }
  void OnDownloadFailed() override { Add("failed"); }
  void OnDownloadFinished() override { Add("finished"); }

  // Swaps the list out, so each call returns only the events recorded since the previous Take.
  std::vector<std::string> Take() {
    std::scoped_lock lock(lock_);
    return std::exchange(events_, {});
  }

 private:
  void Add(const char* event) {
    std::scoped_lock lock(lock_);
    events_.emplace_back(event);
  }

  std::mutex lock_;
  std::vector<std::string> events_;
};

// Returns an empty string when the file does not exist, which is what the failure rows of
// ServerAndUrlFaults expect as stored content.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class DownloadManagerTest : public ::testing::Test {
 protected:
  // The order matters: the environment and the ini file that sets TempPath to media_ are in place
  // before the manager is created, and the loop is created before the manager, so media files land
  // in media_ and the manager's tasks reach the loop this thread pumps.
  void SetUp() override {
    char pattern[] = "/tmp/zemor_download_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    media_ = (folder_ / "media").string();
    std::filesystem::create_directories(media_);
    std::filesystem::create_directories(folder_ / "data" / "ZeMor8");
    setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (folder_ / "cache").c_str(), 1);
    std::ofstream(folder_ / "data" / "ZeMor8" / "Zemor.ini")
        << "[DownloadConfigSection]\r\nTempPath=" << media_ << "\r\n";
    // Captures every trace line so that TakeTraces can check which branches StopDownload and Seek
    // took.
    base::SetTraceSinkForTesting([this](std::string_view line) {
      std::scoped_lock lock(tracesLock_);
      traces_.emplace_back(line);
    });

    loop_ = base::ManualTaskRunner::Create();
    ASSERT_TRUE(server_.Start());
    manager_ = HttpStreamDownloadManager::Create();
    manager_->SetDownloader(std::make_shared<HttpStreamDownloader>());
    manager_->AddObserver(&observer_);
  }

  // The observer is removed and any transfer stopped before the manager goes. The trace sink is
  // cleared before the folder is removed, because its lambda holds this.
  void TearDown() override {
    if (manager_) {
      manager_->RemoveObserver(&observer_);
      manager_->StopDownload();
    }
    manager_.reset();
    server_.Stop();
    base::SetTraceSinkForTesting(nullptr);
    std::filesystem::remove_all(folder_);
  }

  // Runs the loop's tasks until `done` holds (bounded).
  template <class Predicate>
  ::testing::AssertionResult PumpUntil(Predicate done, std::string_view what = "the condition") {
    // Each attempt first drains the loop, then tests the predicate, so callbacks the downloader
    // posted are applied before the check; this stops after kTimeout.
    return test_support::WaitUntil(
        [&] {
          loop_->RunUntilIdle();
          return done();
        },
        kTimeout, what, std::chrono::milliseconds(2));
  }

  ::testing::AssertionResult PumpUntilState(int32_t state) {
    return PumpUntil([&] { return manager_->download_state() == state; },
                     "download state " + std::to_string(state));
  }

  // Reads `size` bytes from the stream's position, pumping the loop between reads as the
  // manager's thread would run.
  bool ReadExactly(LegacyHTTPStream* stream, int64_t size, std::string* out) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    std::vector<char> buffer(64 * kKiB);
    const size_t want = out->size() + static_cast<size_t>(size);
    while (out->size() < want && std::chrono::steady_clock::now() < deadline) {
      loop_->RunUntilIdle();
      const size_t chunk = std::min(buffer.size(), want - out->size());
      // The chunk is at most 64 KiB, so the cast to uint32_t cannot truncate.
      int32_t n = stream->Read(buffer.data(), static_cast<uint32_t>(chunk));
      if (n < 0) {
        return false;
      }
      out->append(buffer.data(), static_cast<size_t>(n));
    }
    return out->size() == want;
  }

  // Runs StopDownload() on another thread; false if it has not returned within `limit` (the
  // stalls are then released so that the test can end).
  bool StopDownloadWithin(std::chrono::seconds limit) {
    // Runs on another thread so that a StopDownload that hangs can be detected instead of blocking
    // the test.
    auto done = std::async(std::launch::async, [this] { manager_->StopDownload(); });
    if (done.wait_for(limit) == std::future_status::ready) {
      return true;
    }
    // Lets the stalled route finish so the blocked StopDownload can return and the future can be
    // joined.
    server_.ReleaseStalls();
    done.wait();
    return false;
  }

  std::string MediaPath(const base::MD5Digest& hash) const {
    // The media file is media_ plus the digest in base 16 plus ".zm!", the name the stream reports
    // as its temp file path.
    return media_ + "/" + base::MD5DigestToBase16(hash) + ".zm!";
  }

  // Empties the whole buffer, not only the matching lines. An empty `containing` matches every
  // line, so TakeTraces("") clears the buffer.
  std::vector<std::string> TakeTraces(std::string_view containing) {
    std::scoped_lock lock(tracesLock_);
    std::vector<std::string> matching;
    for (const std::string& line : traces_) {
      if (line.find(containing) != std::string::npos) {
        matching.push_back(line);
      }
    }
    traces_.clear();
    return matching;
  }

  std::filesystem::path folder_;
  std::string media_;
  std::shared_ptr<base::ManualTaskRunner> loop_;
  TestHttpServer server_;
  std::shared_ptr<HttpStreamDownloadManager> manager_;
  RecordingObserver observer_;
  std::mutex tracesLock_;
  std::vector<std::string> traces_;
};

// Small chunks with a pause keep the transfer running long enough for the reads to overlap it.
TEST_F(DownloadManagerTest, FillsTheHashNamedFileWhileTheStreamReadsIt) {
  constexpr int64_t kSize = 3 * kMiB;
  const std::string content = MakeContent(0, kSize);
  const base::MD5Digest hash = base::MD5Sum(content);
  server_.SetRoute("/song.mp3", TestRoute{.size = kSize, .chunkSize = 32 * kKiB, .pauseMs = 5});

  ASSERT_EQ(manager_->Download(0, 0, 0, hash, server_.Url("/song.mp3"), ""), 0);
  StreamPtr stream(manager_->GetStream());
  ASSERT_TRUE(stream);
  EXPECT_EQ(std::string(stream->GetTempFilePath()), MediaPath(hash));

  // Becomes true only if a read returned bytes while the manager was still downloading, which
  // proves the stream serves the file as it fills.
  bool readWhileDownloading = false;
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  std::vector<char> buffer(16 * kKiB);
  while (static_cast<int64_t>(got.size()) < kSize && std::chrono::steady_clock::now() < deadline) {
    loop_->RunUntilIdle();
    int32_t n = stream->Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
    ASSERT_GE(n, 0);
    if (n > 0 && manager_->download_state() == HttpStreamDownloadManager::downloading) {
      readWhileDownloading = true;
    }
    got.append(buffer.data(), static_cast<size_t>(n));
  }
  EXPECT_TRUE(readWhileDownloading);
  EXPECT_TRUE(got == content);
  // The read loop can finish before the manager's state changes, so the state is pumped for
  // separately.
  ASSERT_TRUE(PumpUntilState(HttpStreamDownloadManager::kComplete));
  EXPECT_TRUE(stream->IsEndOfStream());
  EXPECT_EQ(stream->GetTotalSize(), kSize);
  EXPECT_TRUE(ReadFile(MediaPath(hash)) == content);
  EXPECT_EQ(observer_.Take(), (std::vector<std::string>{"started", "finished"}));
  ASSERT_EQ(server_.Requests().size(), 1u);
  // The whole item came from one request without a Range header.
  EXPECT_EQ(server_.Requests()[0].range, "");

  // A second push of the complete item plays from the file with no request.
  ASSERT_EQ(manager_->Download(0, 0, 0, hash, server_.Url("/song.mp3"), ""), 0);
  // Already complete when Download returns, with no new request and no observer events.
  EXPECT_EQ(manager_->download_state(), HttpStreamDownloadManager::kComplete);
  StreamPtr again(manager_->GetStream());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetTotalSize(), kSize);
  got.clear();
  ASSERT_TRUE(ReadExactly(again.get(), kSize, &got));
  EXPECT_TRUE(got == content);
  EXPECT_TRUE(again->IsEndOfStream());
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_TRUE(observer_.Take().empty());
}

// A zeroed digest is never taken as already downloaded: each push makes one more request, so the
// request count equals the push number.
TEST_F(DownloadManagerTest, ItemWithoutHashAlwaysDownloadsToTheZeroName) {
  const std::string content = MakeContent(0, 100 * kKiB);
  server_.SetRoute("/a", TestRoute{.size = 100 * kKiB});
  const base::MD5Digest zero = {};
  for (int push = 1; push <= 2; ++push) {
    SCOPED_TRACE(push);
    ASSERT_EQ(manager_->Download(0, 0, 0, zero, server_.Url("/a"), ""), 0);
    ASSERT_TRUE(PumpUntilState(HttpStreamDownloadManager::kComplete));
    EXPECT_TRUE(ReadFile(media_ + "/00000000000000000000000000000000.zm!") == content);
    EXPECT_EQ(server_.Requests().size(), static_cast<size_t>(push));
  }
}

// The item is 8 MiB so that the far seek lies well past what has arrived.
TEST_F(DownloadManagerTest, SeekWithinTheLookAheadWaitsAndBeyondItRestartsWithARange) {
  constexpr int64_t kSize = 8 * kMiB;
  server_.SetRoute("/big", TestRoute{.size = kSize, .chunkSize = 16 * kKiB, .pauseMs = 10});
  ASSERT_EQ(manager_->Download(0, 0, 0, base::MD5Sum("big"), server_.Url("/big"), ""), 0);
  StreamPtr stream(manager_->GetStream());
  ASSERT_TRUE(stream);
  ASSERT_TRUE(PumpUntil(
      [&] { return stream->GetTotalSize() == kSize && stream->GetAvailableEnd() >= 64 * kKiB; }));

  // 512 KiB past the data already in the file: the stream waits for the running transfer instead
  // of starting a new one, so the request count stays 1.
  const int64_t near = stream->GetAvailableEnd() + 512 * kKiB;
  EXPECT_EQ(stream->Seek(near, kStreamSeekSet), near);
  std::string got;
  ASSERT_TRUE(ReadExactly(stream.get(), 4 * kKiB, &got));
  EXPECT_TRUE(got == MakeContent(near, 4 * kKiB));
  EXPECT_EQ(server_.Requests().size(), 1u);

  // 6 MiB + 777 is 6292233; the restart is at that offset rounded down to a 1024-byte piece,
  // 6292233 - 777 = 6291456, which gives the Range header checked below, while the stream position
  // keeps the exact value.
  const int64_t far = 6 * kMiB + 777;
  EXPECT_EQ(stream->Seek(far, kStreamSeekSet), far);
  ASSERT_TRUE(PumpUntil([&] { return server_.Requests().size() == 2; }));
  EXPECT_EQ(server_.Requests()[1].range, "bytes=6291456-");
  EXPECT_EQ(stream->GetPosition(), far);
  got.clear();
  ASSERT_TRUE(ReadExactly(stream.get(), 4 * kKiB, &got));
  EXPECT_TRUE(got == MakeContent(far, 4 * kKiB));
  EXPECT_EQ(stream->GetTotalSize(), kSize);
  EXPECT_EQ(manager_->download_state(), HttpStreamDownloadManager::downloading);
  // The stopped first transfer is not reported as a failure.
  EXPECT_EQ(observer_.Take(), (std::vector<std::string>{"started", "started"}));
  // Seek traces a single line with the exact target position.
  EXPECT_EQ(TakeTraces("LegacyHTTPStream::Seek"),
            std::vector<std::string>{"int LegacyHTTPStream::Seek(){ position_(6292233) }"});
}

// 5 GiB, so both the size and the seek target are above the 32-bit range.
TEST_F(DownloadManagerTest, LargeMediaSeeksWith64BitOffsets) {
  constexpr int64_t kSize = 5LL << 30;
  server_.SetRoute("/huge", TestRoute{.size = kSize, .chunkSize = 64 * kKiB, .pauseMs = 2});
  ASSERT_EQ(manager_->Download(0, 0, 0, base::MD5Sum("huge"), server_.Url("/huge"), ""), 0);
  StreamPtr stream(manager_->GetStream());
  ASSERT_TRUE(stream);
  ASSERT_TRUE(PumpUntil([&] { return stream->GetTotalSize() == kSize; }));

  // (3 << 30) + 5000 is 3221230472; 5000 % 1024 is 904, so the Range starts at 3221230472 - 904 =
  // 3221229568.
  const int64_t target = (3LL << 30) + 5000;
  EXPECT_EQ(stream->Seek(target, kStreamSeekSet), target);
  ASSERT_TRUE(PumpUntil([&] { return server_.Requests().size() == 2; }));
  EXPECT_EQ(server_.Requests()[1].range, "bytes=3221229568-");
  std::string got;
  ASSERT_TRUE(ReadExactly(stream.get(), 4 * kKiB, &got));
  EXPECT_TRUE(got == MakeContent(target, 4 * kKiB));
  EXPECT_EQ(stream->GetTotalSize(), kSize);
  // Seeking to the end with offset 0 returns the full 64-bit size.
  EXPECT_EQ(stream->Seek(0, kStreamSeekEnd), kSize);
}

TEST_F(DownloadManagerTest, FailureFlagsTheStreamAndANewPushStartsAgain) {
  constexpr int64_t kSize = 1 * kMiB;
  // The connection drops after 200000 bytes, four 50000-byte chunks, so the file holds only that
  // much.
  server_.SetRoute("/m", TestRoute{.size = kSize, .dropAfter = 200000, .chunkSize = 50000});
  const base::MD5Digest hash = base::MD5Sum("m");
  ASSERT_EQ(manager_->Download(0, 0, 0, hash, server_.Url("/m"), ""), 0);
  StreamPtr stream(manager_->GetStream());
  ASSERT_TRUE(stream);
  ASSERT_TRUE(PumpUntilState(HttpStreamDownloadManager::kFailed));
  EXPECT_EQ(observer_.Take(), (std::vector<std::string>{"started", "failed"}));
  EXPECT_TRUE(stream->failed());

  std::string got;
  // Bytes already on disk stay readable after the failure; the first read past them returns -1.
  ASSERT_TRUE(ReadExactly(stream.get(), 200000, &got));  // Inside the downloaded range.
  EXPECT_TRUE(got == MakeContent(0, 200000));
  char byte = 0;
  EXPECT_EQ(stream->Read(&byte, 1), -1);
  // After the failure, GetStream returns no stream for the failed item.
  EXPECT_EQ(manager_->GetStream(), nullptr);

  // The same hash and URL now served fully: a new push starts over and gives a stream that is not
  // flagged as failed.
  server_.SetRoute("/m", TestRoute{.size = kSize});
  ASSERT_EQ(manager_->Download(0, 0, 0, hash, server_.Url("/m"), ""), 0);
  ASSERT_TRUE(PumpUntilState(HttpStreamDownloadManager::kComplete));
  StreamPtr again(manager_->GetStream());
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->failed());
  EXPECT_TRUE(ReadFile(MediaPath(hash)) == MakeContent(0, kSize));
}

// Play answers at once whatever the item's size: a file that an earlier run left is hashed on the
// downloader's thread, and the stream serves it once it has matched. The caller never waits.
TEST_F(DownloadManagerTest, FileOfAnEarlierRunIsVerifiedOffTheCallersThread) {
  constexpr int64_t kSize = 6 * kMiB;
  const std::string content = MakeContent(0, kSize);
  const base::MD5Digest hash = base::MD5Sum(content);
  server_.SetRoute("/song", TestRoute{.size = kSize});
  // The complete content is already in the media file before the push, so no request is needed.
  std::ofstream(MediaPath(hash), std::ios::binary) << content;

  ASSERT_EQ(manager_->Download(0, 0, 0, hash, server_.Url("/song"), ""), 0);
  // Not judged yet: the verdict reaches the manager through its loop, which has not run.
  EXPECT_EQ(manager_->download_state(), HttpStreamDownloadManager::downloading);
  StreamPtr stream(manager_->GetStream());
  ASSERT_TRUE(stream);
  std::string got;
  ASSERT_TRUE(ReadExactly(stream.get(), kSize, &got));
  EXPECT_TRUE(got == content);
  ASSERT_TRUE(PumpUntilState(HttpStreamDownloadManager::kComplete));
  EXPECT_TRUE(stream->IsEndOfStream());
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(observer_.Take(), (std::vector<std::string>{"started", "finished"}));

  // Verified once: the next replay is complete before Download returns.
  ASSERT_EQ(manager_->Download(0, 0, 0, hash, server_.Url("/song"), ""), 0);
  EXPECT_EQ(manager_->download_state(), HttpStreamDownloadManager::kComplete);

  // A file that does not match its hash is downloaded again, and then known to be complete.
  std::string corrupt = content;
  // Flipping one bit in the middle makes the hash check fail, so the next push downloads the item.
  // The one request counted below is the first request this test makes.
  corrupt[kSize / 2] ^= 1;
  std::ofstream(MediaPath(hash), std::ios::binary) << corrupt;
  ASSERT_EQ(manager_->Download(0, 0, 0, hash, server_.Url("/song"), ""), 0);
  ASSERT_TRUE(PumpUntilState(HttpStreamDownloadManager::kComplete));
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_TRUE(ReadFile(MediaPath(hash)) == content);
  ASSERT_EQ(manager_->Download(0, 0, 0, hash, server_.Url("/song"), ""), 0);
  EXPECT_EQ(manager_->download_state(), HttpStreamDownloadManager::kComplete);
  EXPECT_EQ(server_.Requests().size(), 1u);
}

// A seek to exactly the end of an item whose size is a multiple of the 1024-byte piece: the end
// of the stream, not a Range request past the last byte (which the server answers 416).
TEST_F(DownloadManagerTest, SeekToTheExactEndIsTheEndOfTheStream) {
  // 4 MiB is 4096 pieces of 1024 bytes, so the end falls exactly on a piece boundary.
  constexpr int64_t kSize = 4 * kMiB;
  server_.SetRoute("/slow", TestRoute{.size = kSize, .chunkSize = 16 * kKiB, .pauseMs = 20});
  ASSERT_EQ(manager_->Download(0, 0, 0, base::MD5Sum("slow"), server_.Url("/slow"), ""), 0);
  StreamPtr stream(manager_->GetStream());
  ASSERT_TRUE(PumpUntil([&] { return stream->GetTotalSize() == kSize; }));
  // The download is at least 2 MiB short of the end, so serving the end from data already on disk
  // is not possible.
  ASSERT_LT(stream->GetAvailableEnd(), kSize - 2 * kMiB);

  // Both SEEK_END with 0 and SEEK_SET with the size must land on the end, read 0 bytes, and leave
  // the single running transfer alone.
  for (int origin : {kStreamSeekEnd, kStreamSeekSet}) {
    SCOPED_TRACE(origin);
    EXPECT_EQ(stream->Seek(origin == kStreamSeekEnd ? 0 : kSize, origin), kSize);
    EXPECT_TRUE(stream->IsEndOfStream());
    char byte = 0;
    EXPECT_EQ(stream->Read(&byte, 1), 0);
  }
  loop_->RunUntilIdle();
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(manager_->download_state(), HttpStreamDownloadManager::downloading);
  EXPECT_FALSE(stream->failed());
  EXPECT_EQ(observer_.Take(), (std::vector<std::string>{"started"}));
}

// Each item has its own stream: the engine session of the previous item, still seeking while it
// is retired, cannot move the download back to its item.
TEST_F(DownloadManagerTest, StreamOfAPreviousItemCannotMoveTheDownload) {
  constexpr int64_t kSize = 8 * kMiB;
  server_.SetRoute("/old", TestRoute{.size = kSize, .chunkSize = 16 * kKiB, .pauseMs = 10});
  server_.SetRoute("/new", TestRoute{.size = kSize, .chunkSize = 16 * kKiB, .pauseMs = 10});
  ASSERT_EQ(manager_->Download(0, 0, 0, base::MD5Sum("old"), server_.Url("/old"), ""), 0);
  StreamPtr old(manager_->GetStream());
  // Waits for the old item's first bytes so that its transfer is really running when the next item
  // is pushed.
  ASSERT_TRUE(PumpUntil([&] { return old->GetAvailableEnd() > 0; }));

  ASSERT_EQ(manager_->Download(0, 0, 0, base::MD5Sum("new"), server_.Url("/new"), ""), 0);
  StreamPtr current(manager_->GetStream());
  ASSERT_NE(current.get(), old.get());
  // Six MiB into the old item would need a Range request if it still moved the download; the
  // checks below show the only second request is for /new with no Range.
  old->Seek(6 * kMiB, kStreamSeekSet);
  char byte = 0;
  EXPECT_EQ(old->Read(&byte, 1), 0) << "the old session waits until it is let go";

  std::string got;
  ASSERT_TRUE(ReadExactly(current.get(), 4 * kKiB, &got));
  EXPECT_TRUE(got == MakeContent(0, 4 * kKiB));
  const std::vector<TestHttpServer::Request> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/new");
  EXPECT_EQ(requests[1].range, "");
  EXPECT_EQ(std::string(current->GetTempFilePath()), MediaPath(base::MD5Sum("new")));
}

// The temporary folder stays under its cap: the least recently played files go (partial ones
// of abandoned downloads too), never the current item's.
TEST_F(DownloadManagerTest, TemporaryFolderStaysUnderItsCap) {
  // With a 600 KiB cap, /a, /partial (150 KiB before the drop) and /b sum to 550 KiB and fit; /c
  // adds 200 KiB.
  manager_->SetTempCacheLimit(600 * kKiB);
  const char* kPaths[] = {"/a", "/b", "/c"};
  for (const char* path : kPaths) {
    server_.SetRoute(path, TestRoute{.size = 200 * kKiB});
  }
  server_.SetRoute("/partial", TestRoute{.size = kMiB, .dropAfter = 150 * kKiB});
  server_.SetRoute("/big", TestRoute{.size = 600 * kKiB});
  const struct {
    const char* path;
    int32_t state;
    std::vector<const char*> present;  // Media files in the folder afterwards.
  } kSteps[] = {
      {"/a", HttpStreamDownloadManager::kComplete, {"/a"}},
      {"/partial", HttpStreamDownloadManager::kFailed, {"/a", "/partial"}},
      {"/b", HttpStreamDownloadManager::kComplete, {"/a", "/partial", "/b"}},
      // 750 KiB: the least recently played, /a, goes.
      {"/c", HttpStreamDownloadManager::kComplete, {"/partial", "/b", "/c"}},
      // Over the cap on its own: everything else goes, the current item stays.
      {"/big", HttpStreamDownloadManager::kComplete, {"/big"}},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.path);
    // Each path's digest names its file, so the expected names are rebuilt from the same MD5Sum of
    // the path.
    ASSERT_EQ(manager_->Download(0, 0, 0, base::MD5Sum(step.path), server_.Url(step.path), ""), 0);
    ASSERT_TRUE(PumpUntil(
        [&] { return manager_->download_state() != HttpStreamDownloadManager::downloading; }));
    EXPECT_EQ(manager_->download_state(), step.state);
    std::vector<std::string> present;
    for (const auto& entry : std::filesystem::directory_iterator(media_)) {
      present.push_back(entry.path().filename().string());
    }
    std::vector<std::string> expected;
    for (const char* path : step.present) {
      expected.push_back(base::MD5DigestToBase16(base::MD5Sum(path)) + ".zm!");
    }
    std::sort(present.begin(), present.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(present, expected);
  }
}

TEST_F(DownloadManagerTest, StopDownloadInEachState) {
  using Manager = HttpStreamDownloadManager;
  // Expected trace lines: kRefused when there is no running transfer, kWait then kSet when a
  // transfer is stopped.
  const std::string kRefused =
      "void HttpStreamDownloadManager::StopDownload(){ HttpStreamDownloadManager::downloading != "
      "downloadState_ }";
  const std::string kWait = "void HttpStreamDownloadManager::StopDownload(){ eventEnd_.Wait() }";
  const std::string kSet = "void HttpStreamDownloadManager::StopDownload(){ SetDownloadState() }";
  // A server that goes silent: only the stop request can end the transfer early (the
  // low-speed limit is a minute).
  server_.SetRoute("/stall", TestRoute{.size = kMiB, .stallAfter = 1000});
  server_.SetRoute("/ok", TestRoute{.size = 10 * kKiB});
  // A 404 ends in kFailed, which is the state the last case stops in.
  server_.SetRoute("/gone", TestRoute{.status = 404});
  const struct {
    const char* name;
    const char* path;  // Started before the stop, or null.
    int32_t stateBefore;
    int32_t stateAfter;
    std::vector<std::string> traces;
  } kCases[] = {
      {"idle", nullptr, Manager::kIdle, Manager::kIdle, {kRefused}},
      {"downloading", "/stall", Manager::downloading, Manager::kIdle, {kWait, kSet}},
      {"complete", "/ok", Manager::kComplete, Manager::kComplete, {kRefused}},
      {"failed", "/gone", Manager::kFailed, Manager::kFailed, {kRefused}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.path) {
      ASSERT_EQ(manager_->Download(0, 0, 0, base::MD5Sum(c.path), server_.Url(c.path), ""), 0);
    }
    if (c.stateBefore == Manager::downloading) {
      StreamPtr stream(manager_->GetStream());
      // 1000 bytes is where the route goes silent, so the transfer is stalled when StopDownload
      // runs; the stream is released when this block ends.
      ASSERT_TRUE(PumpUntil([&] { return stream->GetAvailableEnd() >= 1000; }));
    }
    ASSERT_TRUE(PumpUntilState(c.stateBefore));
    // Clears the traces left by the download, so only those of StopDownload are compared.
    TakeTraces("");
    // 20 seconds is below the one-minute low-speed limit, so only the stop request can end the
    // stalled transfer in time.
    EXPECT_TRUE(StopDownloadWithin(std::chrono::seconds(20)));
    EXPECT_EQ(manager_->download_state(), c.stateAfter);
    EXPECT_EQ(TakeTraces("StopDownload"), c.traces);
  }
  loop_->RunUntilIdle();
  // Idle starts nothing; the stopped /stall reports only "started"; /ok adds "started" and
  // "finished"; /gone adds "started" and "failed".
  EXPECT_EQ(observer_.Take(),
            (std::vector<std::string>{"started", "started", "finished", "started", "failed"}));
}

TEST_F(DownloadManagerTest, StartThatCannotCreateItsFileNeitherHangsNorStaysDownloading) {
  // The directories do not exist, so the file passed as the last argument of Download cannot be
  // created.
  const std::string badPath = (folder_ / "no" / "such" / "x.zm!").string();
  server_.SetRoute("/a", TestRoute{.size = kKiB});
  ASSERT_EQ(manager_->Download(0, 0, 0, base::MD5Sum("a"), server_.Url("/a"), badPath), 0);
  // The failure is still on its way to the loop: stopping must not wait for a transfer.
  EXPECT_EQ(manager_->download_state(), HttpStreamDownloadManager::downloading);
  EXPECT_TRUE(StopDownloadWithin(std::chrono::seconds(20)));
  EXPECT_EQ(manager_->download_state(), HttpStreamDownloadManager::kIdle);

  ASSERT_EQ(manager_->Download(0, 0, 0, base::MD5Sum("a"), server_.Url("/a"), badPath), 0);
  StreamPtr stream(manager_->GetStream());
  ASSERT_TRUE(PumpUntilState(HttpStreamDownloadManager::kFailed));
  char byte = 0;
  // The stream of the failed start reads -1 at once, and the server saw no request at all.
  EXPECT_EQ(stream->Read(&byte, 1), -1);
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_EQ(observer_.Take(), (std::vector<std::string>{"started", "started", "failed"}));
}

// Faults of servers and URLs: each row is pushed in turn to the same manager.
TEST_F(DownloadManagerTest, ServerAndUrlFaults) {
  // A local file that must never be fetched, whether named directly or reached by a redirect.
  const std::string secretPath = (folder_ / "secret.txt").string();
  std::ofstream(secretPath) << "not for the network";
  const std::string real = MakeContent(0, 200 * kKiB);
  server_.SetRoute("/real", TestRoute{.size = 200 * kKiB});
  auto page = [](const char* text) { return std::make_shared<const std::string>(text); };
  const int64_t kSlow = 4 * kMiB;
  const int64_t kSeek = 3 * kMiB + 100;

  const struct {
    const char* name;
    TestRoute route;  // Served at /media.
    std::string url;  // Empty: /media on the server.
    int64_t seekTo;   // Seek once the first bytes are in (-1: no seek).
    bool ok;
    std::string stored;  // The temp file afterwards.
  } kCases[] = {
      {"status 404 with a page", TestRoute{.status = 404, .body = page("<h1>gone</h1>")}, "", -1,
       false, ""},
      {"status 404 without a body", TestRoute{.status = 404, .body = page("")}, "", -1, false, ""},
      {"status 500", TestRoute{.status = 500, .body = page("oops")}, "", -1, false, ""},
      {"redirect to http", TestRoute{.status = 302, .body = page(""), .location = "/real"}, "", -1,
       true, real},
      {"redirect to file", TestRoute{.status = 302, .location = "file://" + secretPath}, "", -1,
       false, ""},
      {"redirect to ftp",
       TestRoute{.status = 301, .location = "ftp://127.0.0.1:" + std::to_string(server_.port())},
       "", -1, false, ""},
      {"file URL", TestRoute{}, "file://" + secretPath, -1, false, ""},
      {"body without length", TestRoute{.size = 700 * kKiB, .sendLength = false}, "", -1, true,
       MakeContent(0, 700 * kKiB)},
      // Nothing to play: taking it as a complete item would leave the engine waiting forever.
      {"empty body", TestRoute{.size = 0}, "", -1, false, ""},
      {"empty body without length", TestRoute{.size = 0, .sendLength = false}, "", -1, false, ""},
      {"dropped connection", TestRoute{.size = kMiB, .dropAfter = 100 * kKiB}, "", -1, false,
       MakeContent(0, 100 * kKiB)},
      {"stall past the low-speed limit", TestRoute{.size = kMiB, .stallAfter = 1000}, "", -1, false,
       MakeContent(0, 1000)},
      {"range ignored by the server",
       TestRoute{.size = kSlow, .honorRange = false, .chunkSize = 16 * kKiB, .pauseMs = 5}, "",
       kSeek, true, MakeContent(3 * kMiB, kMiB)},
  };
  // Shortens the low-speed time so the stall row fails within kTimeout instead of after the
  // default minute.
  manager_->SetLowSpeedTimeForTesting(1);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    server_.SetRoute("/media", c.route);
    // Each row hashes its own name, so every row gets its own media file.
    const base::MD5Digest hash = base::MD5Sum(c.name);
    const std::string url = c.url.empty() ? server_.Url("/media") : c.url;
    ASSERT_EQ(manager_->Download(0, 0, 0, hash, url, ""), 0);
    StreamPtr stream(manager_->GetStream());
    ASSERT_TRUE(stream);
    if (c.seekTo >= 0) {
      ASSERT_TRUE(PumpUntil([&] { return stream->GetAvailableEnd() > 0; }));
      EXPECT_EQ(stream->Seek(c.seekTo, kStreamSeekSet), c.seekTo);
    }
    ASSERT_TRUE(PumpUntil(
        [&] { return manager_->download_state() != HttpStreamDownloadManager::downloading; }));
    EXPECT_EQ(manager_->download_state(),
              c.ok ? HttpStreamDownloadManager::kComplete : HttpStreamDownloadManager::kFailed);
    // Only the last event is compared; every row also reports "started" first.
    EXPECT_EQ(observer_.Take().back(), c.ok ? "finished" : "failed");
    EXPECT_EQ(stream->failed(), !c.ok);
    const std::string stored = ReadFile(MediaPath(hash));
    EXPECT_EQ(stored.size(), c.stored.size());
    EXPECT_TRUE(stored == c.stored);
    if (c.ok) {
      // The stream ends where the media ends, and serves the right bytes there.
      const int64_t start = c.seekTo >= 0 ? c.seekTo : 0;
      const int64_t end =
          (c.seekTo >= 0 ? c.seekTo - c.seekTo % 1024 : 0) + static_cast<int64_t>(c.stored.size());
      EXPECT_TRUE(stream->IsLengthKnown());
      EXPECT_EQ(stream->GetTotalSize(), end);
      std::string got;
      ASSERT_TRUE(ReadExactly(stream.get(), end - start, &got));
      EXPECT_TRUE(got == MakeContent(start, end - start));
      EXPECT_TRUE(stream->IsEndOfStream());
    }
  }
}

TEST(DownloadManagerInstanceTest, OneSharedManagerUntilTheExitList) {
  // The test thread's loop exists before the manager is created, as in the fixture's SetUp.
  std::shared_ptr<base::ManualTaskRunner> loop = base::ManualTaskRunner::Create();
  std::weak_ptr<HttpStreamDownloadManager> weak;
  {
    // The shared instance lives only while this exit list does: after the block, the weak pointer
    // has expired.
    base::ExitCallbackList exitList;
    std::shared_ptr<HttpStreamDownloadManager> manager = HttpStreamDownloadManager::GetInstance();
    ASSERT_TRUE(manager);
    EXPECT_EQ(HttpStreamDownloadManager::GetInstance(), manager);
    weak = manager;
  }
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace http_stream
