// A child process for tests: spawned with posix_spawn (optionally inside a network namespace
// through `ip netns exec`), its output captured in memory or written to files, waited for with
// a timeout, and killed by the pid it started. The destructor kills and reaps the child, so a
// failing test never leaves it behind.
//
// A Process is used from one thread at a time; its output reader runs on a private thread, so
// Stdout()/Stderr()/WaitForOutput() may be called while the child runs.
#ifndef TESTS_SUPPORT_PROCESS_H_
#define TESTS_SUPPORT_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// How a child ended: exited with `code`, or was ended by `signal`.
struct ExitStatus {
  int code = -1;
  int signal = 0;

  bool Exited() const { return signal == 0 && code >= 0; }
  bool Success() const { return signal == 0 && code == 0; }
  // Shell convention: the exit code, or 128 + signal.
  int ShellCode() const { return signal != 0 ? 128 + signal : code; }
  std::string ToString() const;
};

enum class OutputMode {
  kCapture,  // a pipe read into memory (Stdout()/Stderr())
  kFile,     // written to ProcessOptions::stdoutFile/stderrFile (truncated first)
  kInherit,  // the test's own stdout/stderr
  kDiscard,  // /dev/null
};

struct ProcessOptions {
  // Network namespace name (as in `ip netns list`); empty runs in the caller's namespace.
  std::string netns;
  OutputMode stdoutMode = OutputMode::kCapture;
  OutputMode stderrMode = OutputMode::kCapture;
  std::filesystem::path stdoutFile;
  std::filesystem::path stderrFile;
  // "NAME=value" entries added to (or replacing in) the inherited environment.
  std::vector<std::string> env;
  // Working folder; empty keeps the caller's.
  std::filesystem::path workingDir;
};

class Process {
 public:
  Process() = default;
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts argv[0] (searched on $PATH). False if it could not be spawned; Error() says why.
  bool Start(const std::vector<std::string>& argv, const ProcessOptions& options = {});

  pid_t pid() const { return pid_; }
  bool IsStarted() const { return pid_ > 0; }
  // True while the child has not been reaped and has not exited.
  bool IsRunning();

  // Waits up to `timeout` for the child to end; nullopt on timeout (the child keeps running).
  std::optional<ExitStatus> Wait(std::chrono::milliseconds timeout);
  // Sends `sig` to the child it started (only while it has not been reaped).
  bool Signal(int sig);
  // SIGKILL, then reap. Returns the status (nullopt if never started).
  std::optional<ExitStatus> Kill();
  // SIGTERM, wait up to `grace`, then SIGKILL.
  std::optional<ExitStatus> Terminate(std::chrono::milliseconds grace);

  // Captured output so far (kCapture only). After the child ended and Wait() returned, the
  // output is complete.
  std::string Stdout() const;
  std::string Stderr() const;
  // Waits until the captured stdout or stderr contains `text`; false on timeout or when the
  // child ended without printing it.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);
  // How often `text` occurs in the captured stdout and stderr so far.
  size_t CountInOutput(const std::string& text) const;
  // Waits until `text` occurs more than `before` times; false on timeout or when the child ended
  // first.
  bool WaitForOutputCount(const std::string& text,
                          size_t before,
                          std::chrono::milliseconds timeout);

  const std::string& Error() const { return error_; }

 private:
  void ReaderLoop(int outFd, int errFd);
  void StopReader();

  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  std::string error_;
  std::thread reader_;

  mutable std::mutex lock_;
  std::condition_variable outputChanged_;
  // Guarded by lock_.
  std::string stdout_;
  std::string stderr_;
  bool readerDone_ = true;
  bool stopReader_ = false;
};

struct RunResult {
  ExitStatus status;
  bool timedOut = false;  // the child was killed at the timeout
  bool started = false;
  std::string out;
  std::string err;  // stderr, or the spawn error

  bool Success() const { return started && !timedOut && status.Success(); }
};

// Runs argv to completion (inside `netns` if not empty), capturing its output; kills it after
// `timeout`.
RunResult RunIn(const std::string& netns,
                const std::vector<std::string>& argv,
                std::chrono::milliseconds timeout = std::chrono::seconds(30),
                const std::vector<std::string>& env = {});

// Same, in the caller's namespace.
RunResult RunCommand(const std::vector<std::string>& argv,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30));

// What a running process holds, from /proc: resident memory (VmRSS), open descriptors (entries
// of /proc/<pid>/fd) and threads (entries of /proc/<pid>/task). Fields that could not be read
// stay -1.
struct ProcessUsage {
  int64_t rssKb = -1;
  int fds = -1;
  int threads = -1;
};
ProcessUsage ReadProcessUsage(pid_t pid);

}  // namespace test_support

#endif  // TESTS_SUPPORT_PROCESS_H_
