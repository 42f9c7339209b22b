// Downloads a 60 MB file from a server on 127.0.0.1 through the download manager and with
// `curl -o`, alternately, and prints the median speed of each and their ratio.

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/manual_task_runner.h"
#include "base/md5.h"
#include "base/trace.h"
#include "http_stream/http_stream_download_manager.h"
#include "tests/support/test_http_server.h"

// Passed to posix_spawnp so that curl inherits this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// 60,000,000 bytes, in decimal megabytes to match the MB/s divisor below.
constexpr int64_t kSize = 60 * 1000 * 1000;
// An odd count gives Median a single middle element.
constexpr int kRuns = 9;
constexpr auto kRunTimeout = std::chrono::seconds(60);

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Takes a copy, so sorting leaves the caller's order alone; with nine values, index 4 is the
// middle one. Needs a non-empty vector.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Wall time of `curl -s -o <out> <url>`, or a negative value on failure.
double RunCurl(const std::string& url, const std::string& out) {
  std::vector<std::string> args = {"curl", "-s", "-o", out, url};
  std::vector<char*> argv;
  for (std::string& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  // posix_spawnp searches PATH for curl; a spawn failure returns -1 before any waiting.
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
    return -1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = Seconds(Clock::now() - start);
  // The time covers curl's start-up as well as the transfer; a signal or a non-zero exit gives -1.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// Wall time from Download() to the completion seen on the manager's loop, or negative.
double RunManager(base::ManualTaskRunner* loop,
                  http_stream::HttpStreamDownloadManager* manager,
                  const std::string& url,
                  const std::string& out) {
  const Clock::time_point start = Clock::now();
  // A non-zero answer from Download counts as failure before any polling.
  if (manager->Download(0, 0, 0, base::MD5Digest{}, url, out) != 0) {
    return -1;
  }
  // Each round runs whatever is posted to the loop with RunUntilIdle, then reads download_state.
  // The 100 µs sleep between rounds keeps this thread from spinning.
  while (Clock::now() - start < kRunTimeout) {
    loop->RunUntilIdle();
    const int32_t state = manager->download_state();
    if (state == http_stream::HttpStreamDownloadManager::kComplete) {
      return Seconds(Clock::now() - start);
    }
    if (state == http_stream::HttpStreamDownloadManager::kFailed) {
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return -1;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/zemor_download_bench_XXXXXX";
  if (!mkdtemp(pattern)) {
    return 1;
  }
  const std::filesystem::path folder = pattern;
  // An empty sink swallows trace lines so that none reach stderr during the timed runs.
  base::SetTraceSinkForTesting([](std::string_view) {});

  test_support::TestHttpServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "cannot serve on 127.0.0.1\n");
    return 1;
  }
  test_support::TestRoute route;
  route.body = std::make_shared<const std::string>(test_support::MakeContent(0, kSize));
  // The server sends the body in pieces of 1 MiB.
  route.chunkSize = 1024 * 1024;
  server.SetRoute("/media.bin", route);
  const std::string url = server.Url("/media.bin");

  // Create() makes the loop this thread's current runner, and RunManager drives it from here.
  std::shared_ptr<base::ManualTaskRunner> loop = base::ManualTaskRunner::Create();
  std::shared_ptr<http_stream::HttpStreamDownloadManager> manager =
      http_stream::HttpStreamDownloadManager::Create();
  manager->SetDownloader(std::make_shared<http_stream::HttpStreamDownloader>());

  const std::string managerOut = (folder / "manager.zm!").string();
  const std::string curlOut = (folder / "curl.out").string();
  std::vector<double> managerTimes;
  std::vector<double> curlTimes;
  bool ok = true;
  // Runs alternate between the manager and curl so that both see the same machine load over time.
  // The loop ends after the first failed run or wrong file size.
  for (int run = 0; run < kRuns && ok; ++run) {
    const double m = RunManager(loop.get(), manager.get(), url, managerOut);
    const double c = RunCurl(url, curlOut);
    ok = m > 0 && c > 0 && std::filesystem::file_size(managerOut) == kSize &&
         std::filesystem::file_size(curlOut) == kSize;
    // Times are pushed even for a failed run; the failure path returns before Median uses them.
    managerTimes.push_back(m);
    curlTimes.push_back(c);
  }
  // On both success and failure, the manager is stopped and released before the server stops, and
  // the temporary folder is removed last.
  manager->StopDownload();
  manager.reset();
  server.Stop();
  std::filesystem::remove_all(folder);
  if (!ok) {
    std::fprintf(stderr, "a download failed\n");
    return 1;
  }

  // Speed is size over median time: for example, 60 MB in 0.5 s gives 120 MB/s. The ratio is the
  // manager's speed over curl's.
  const double megabytes = static_cast<double>(kSize) / 1e6;
  const double managerSpeed = megabytes / Median(managerTimes);
  const double curlSpeed = megabytes / Median(curlTimes);
  std::printf("60 MB over loopback, median of %d runs\n", kRuns);
  std::printf("  download manager: %8.1f MB/s (%.1f ms)\n", managerSpeed,
              Median(managerTimes) * 1000);
  std::printf("  curl -o:          %8.1f MB/s (%.1f ms)\n", curlSpeed, Median(curlTimes) * 1000);
  std::printf("  ratio:            %8.2f (goal: at least 0.90)\n", managerSpeed / curlSpeed);
  return 0;
}
