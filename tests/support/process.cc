/*
 * Spawns and supervises a child for tests. Start builds the argv (prefixed by `ip netns exec` for
 * a namespace), the merged environment and the stdio routing, calls posix_spawnp, and hands any
 * captured pipe's read end to a reader thread that appends into stdout_/stderr_ under lock_ and
 * notifies outputChanged_. Wait reaps with waitpid, sleeping on a pidfd when one can be opened,
 * then gives the reader up to a second to finish. The output waits use the same condition
 * variable, and the destructor kills an unreaped child before joining the reader.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>

#include "tests/support/paths.h"

extern char** environ;

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

// Any other status keeps the defaults, code -1 and signal 0.
ExitStatus FromWaitStatus(int status) {
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

// The inherited environment with `overrides` ("NAME=value") applied.
std::vector<std::string> BuildEnv(const std::vector<std::string>& overrides) {
  // The map keeps the last entry per name while `order` keeps first appearance, so an override
  // replaces a variable in its place and a new one goes at the end; an entry without '=' is keyed
  // by its whole text.
  std::map<std::string, std::string> byName;
  std::vector<std::string> order;
  auto put = [&](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('='));
    if (byName.find(name) == byName.end()) {
      order.push_back(name);
    }
    byName[name] = entry;
  };
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    put(*e);
  }
  for (const std::string& entry : overrides) {
    put(entry);
  }
  std::vector<std::string> result;
  result.reserve(order.size());
  for (const std::string& name : order) {
    result.push_back(byName[name]);
  }
  return result;
}

// The pointers point into `strings`, which must stay alive and unchanged until the spawn; the
// trailing null ends the array as exec expects.
std::vector<char*> ToCharPtrs(std::vector<std::string>& strings) {
  std::vector<char*> ptrs;
  ptrs.reserve(strings.size() + 1);
  for (std::string& s : strings) {
    ptrs.push_back(s.data());
  }
  ptrs.push_back(nullptr);
  return ptrs;
}

// Closes both ends of a pipe on scope exit unless released.
struct PipePair {
  // -1 marks an end that is not open or has been handed off, so the destructor skips it.
  int fds[2] = {-1, -1};
  ~PipePair() {
    for (int& fd : fds) {
      if (fd >= 0) {
        close(fd);
      }
    }
  }
};

int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  // A pidfd becomes readable when the process exits, letting Wait sleep in poll; -1 makes Wait
  // fall back to short sleeps.
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

std::string ExitStatus::ToString() const {
  if (signal != 0) {
    return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  }
  if (code < 0) {
    return "not finished";
  }
  return "exit code " + std::to_string(code);
}

Process::~Process() {
  // Kill blocks until the child is reaped (up to 30 seconds); the reader thread must then be
  // joined before the members it writes are destroyed.
  if (IsStarted() && !status_) {
    Kill();
  }
  StopReader();
}

bool Process::Start(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (IsStarted()) {
    error_ = "already started";
    return false;
  }
  if (argv.empty()) {
    error_ = "empty argv";
    return false;
  }
  std::vector<std::string> fullArgv;
  if (!options.netns.empty()) {
    auto ip = FindExecutable("ip");
    if (!ip) {
      error_ = "'ip' not found (iproute2)";
      return false;
    }
    // The command follows `ip netns exec <name>`, so its argv[0] is resolved by ip inside the
    // namespace, not by posix_spawnp.
    fullArgv = {ip->string(), "netns", "exec", options.netns};
  }
  fullArgv.insert(fullArgv.end(), argv.begin(), argv.end());
  std::vector<std::string> envStrings = BuildEnv(options.env);
  std::vector<char*> argvPtrs = ToCharPtrs(fullArgv);
  std::vector<char*> envPtrs = ToCharPtrs(envStrings);

  PipePair outPipe;
  PipePair errPipe;
  // O_CLOEXEC keeps both pipe ends out of the child; the dup2 file action below copies the write
  // end onto fd 1 or 2, and that copy does not carry close-on-exec.
  if (options.stdoutMode == OutputMode::kCapture && pipe2(outPipe.fds, O_CLOEXEC) != 0) {
    error_ = std::string("pipe2: ") + strerror(errno);
    return false;
  }
  if (options.stderrMode == OutputMode::kCapture && pipe2(errPipe.fds, O_CLOEXEC) != 0) {
    error_ = std::string("pipe2: ") + strerror(errno);
    return false;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  auto route = [&](int targetFd, OutputMode mode, const std::filesystem::path& file,
                   const PipePair& p) {
    switch (mode) {
      case OutputMode::kCapture:
        posix_spawn_file_actions_adddup2(&actions, p.fds[1], targetFd);
        break;
      case OutputMode::kFile:
        posix_spawn_file_actions_addopen(&actions, targetFd, file.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        break;
      case OutputMode::kDiscard:
        posix_spawn_file_actions_addopen(&actions, targetFd, "/dev/null", O_WRONLY, 0);
        break;
      case OutputMode::kInherit:
        break;
    }
  };
  route(STDOUT_FILENO, options.stdoutMode, options.stdoutFile, outPipe);
  route(STDERR_FILENO, options.stderrMode, options.stderrFile, errPipe);
  if (!options.workingDir.empty()) {
    // The chdir action is queued after the opens above, so relative stdoutFile/stderrFile paths
    // resolve against the caller's folder, not workingDir.
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());
  }
  // Other tests' pipes and sockets must not leak into this child (or its children).
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  // The child starts with default signal handling and an empty mask, whatever the test set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  // posix_spawnp returns an error number instead of setting errno, hence strerror(rc).
  const int rc = posix_spawnp(&pid, argvPtrs[0], &actions, &attr, argvPtrs.data(), envPtrs.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error_ = "cannot start '" + fullArgv[0] + "': " + strerror(rc);
    return false;
  }
  pid_ = pid;

  int outFd = -1;
  int errFd = -1;
  // Only the parent's copy of the write end is closed; once the child and its descendants close
  // theirs, read returns 0. The read end now belongs to the reader thread, so PipePair must not
  // close it.
  if (outPipe.fds[0] >= 0) {
    close(outPipe.fds[1]);
    outPipe.fds[1] = -1;
    outFd = outPipe.fds[0];
    outPipe.fds[0] = -1;
  }
  if (errPipe.fds[0] >= 0) {
    close(errPipe.fds[1]);
    errPipe.fds[1] = -1;
    errFd = errPipe.fds[0];
    errPipe.fds[0] = -1;
  }
  if (outFd >= 0 || errFd >= 0) {
    {
      std::scoped_lock lock(lock_);
      // Reset before the thread starts so waiters do not see a stale done flag; readerDone_ starts
      // true, so a process without captured output never waits on a reader.
      readerDone_ = false;
      stopReader_ = false;
    }
    reader_ = std::thread(&Process::ReaderLoop, this, outFd, errFd);
  }
  return true;
}

void Process::ReaderLoop(int outFd, int errFd) {
  // poll ignores a negative fd, so one loop serves one or two captured streams.
  std::array<pollfd, 2> fds = {pollfd{outFd, POLLIN, 0}, pollfd{errFd, POLLIN, 0}};
  char buffer[4096];
  for (;;) {
    {
      std::scoped_lock lock(lock_);
      if (stopReader_) {
        break;
      }
    }
    if (fds[0].fd < 0 && fds[1].fd < 0) {
      break;
    }
    // A bounded poll so that StopReader() is noticed even if a grandchild keeps a pipe open.
    const int n = poll(fds.data(), fds.size(), 50);
    if (n < 0 && errno != EINTR) {
      break;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      // One read of at most 4096 bytes per ready pipe per round; larger output arrives over
      // several rounds.
      const ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
      if (got > 0) {
        std::scoped_lock lock(lock_);
        (i == 0 ? stdout_ : stderr_).append(buffer, static_cast<size_t>(got));
        outputChanged_.notify_all();
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) {
      close(p.fd);
    }
  }
  // readerDone_ is set after the last append, so a waiter that sees it already has all captured
  // output.
  std::scoped_lock lock(lock_);
  readerDone_ = true;
  outputChanged_.notify_all();
}

void Process::StopReader() {
  if (reader_.joinable()) {
    {
      std::scoped_lock lock(lock_);
      stopReader_ = true;
    }
    // The reader checks stopReader_ at least every 50 ms, so join returns soon even while a pipe
    // stays open.
    reader_.join();
  }
}

bool Process::IsRunning() {
  if (!IsStarted() || status_) {
    return false;
  }
  // A zero timeout makes Wait a single non-blocking waitpid; an ended child is reaped here and
  // status_ is set.
  return !Wait(std::chrono::milliseconds(0));
}

std::optional<ExitStatus> Process::Wait(std::chrono::milliseconds timeout) {
  if (!IsStarted()) {
    return std::nullopt;
  }
  if (!status_) {
    const auto deadline = Clock::now() + timeout;
    const int pidfd = OpenPidfd(pid_);
    for (;;) {
      int raw = 0;
      const pid_t r = waitpid(pid_, &raw, WNOHANG);
      if (r == pid_) {
        status_ = FromWaitStatus(raw);
        break;
      }
      if (r < 0 && errno != EINTR) {
        // Reaped elsewhere (should not happen); report it as gone.
        status_ = ExitStatus{};
        break;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        break;
      }
      if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        // Returns as soon as the child exits, capped at one second per round; waitpid at the top
        // decides the outcome. A 3500 ms timeout with no exit takes rounds of 1000, 1000, 1000 and
        // 500 ms.
        poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
      } else {
        // Without a pidfd, waitpid is retried at least every 5 ms.
        std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
      }
    }
    if (pidfd >= 0) {
      close(pidfd);
    }
    if (!status_) {
      return std::nullopt;
    }
  }
  // The child is gone: let the reader drain what it wrote (bounded, in case a grandchild
  // still holds the pipe).
  std::unique_lock lock(lock_);
  // Returns at once when no reader runs, since readerDone_ is then true; status_ is returned even
  // if the reader is still busy after the second.
  outputChanged_.wait_for(lock, std::chrono::seconds(1), [this] { return readerDone_; });
  return status_;
}

bool Process::Signal(int sig) {
  if (!IsStarted() || status_) {
    return false;
  }
  // Not reaped yet, so the pid cannot have been reused.
  return kill(pid_, sig) == 0;
}

std::optional<ExitStatus> Process::Kill() {
  if (!IsStarted()) {
    return std::nullopt;
  }
  Signal(SIGKILL);
  return Wait(std::chrono::seconds(30));
}

std::optional<ExitStatus> Process::Terminate(std::chrono::milliseconds grace) {
  if (!IsStarted()) {
    return std::nullopt;
  }
  Signal(SIGTERM);
  // Signal does nothing once reaped; with a grace of 0 a running child gets SIGKILL right after
  // SIGTERM.
  if (auto status = Wait(grace)) {
    return status;
  }
  return Kill();
}

std::string Process::Stdout() const {
  std::scoped_lock lock(lock_);
  // Copied under the lock because the reader may be appending.
  return stdout_;
}

std::string Process::Stderr() const {
  std::scoped_lock lock(lock_);
  return stderr_;
}

bool Process::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitForOutputCount(text, 0, timeout);
}

namespace {

size_t CountOccurrences(const std::string& haystack, const std::string& text) {
  size_t count = 0;
  // Matches do not overlap: pos jumps past each one, so "aa" occurs once in "aaa".
  for (size_t pos = 0; (pos = haystack.find(text, pos)) != std::string::npos; pos += text.size()) {
    ++count;
  }
  return count;
}

}  // namespace

size_t Process::CountInOutput(const std::string& text) const {
  std::scoped_lock lock(lock_);
  return CountOccurrences(stdout_, text) + CountOccurrences(stderr_, text);
}

bool Process::WaitForOutputCount(const std::string& text,
                                 size_t before,
                                 std::chrono::milliseconds timeout) {
  std::unique_lock lock(lock_);
  auto seen = [&] {
    // Both streams are counted together, so `before` taken from CountInOutput ahead of an action
    // waits for the next occurrence: with before 2, a third match in either stream ends the wait.
    return CountOccurrences(stdout_, text) + CountOccurrences(stderr_, text) > before;
  };
  // wait_for returns the predicate's value; readerDone_ ends the wait early, and the trailing
  // seen() makes that case false unless the text arrived. Text already present returns at once.
  return outputChanged_.wait_for(lock, timeout, [&] { return seen() || readerDone_; }) && seen();
}

RunResult RunIn(const std::string& netns,
                const std::vector<std::string>& argv,
                std::chrono::milliseconds timeout,
                const std::vector<std::string>& env) {
  RunResult result;
  Process process;
  ProcessOptions options;
  options.netns = netns;
  options.env = env;
  if (!process.Start(argv, options)) {
    result.err = process.Error();
    return result;
  }
  result.started = true;
  // On timeout the child is killed and reaped, and its partial output is still collected below.
  std::optional<ExitStatus> status = process.Wait(timeout);
  if (!status) {
    result.timedOut = true;
    status = process.Kill();
  }
  // value_or covers Kill also timing out, leaving the not-finished default.
  result.status = status.value_or(ExitStatus{});
  result.out = process.Stdout();
  result.err = process.Stderr();
  return result;
}

RunResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  return RunIn("", argv, timeout);
}

namespace {

// Entries of a /proc folder other than "." and ".." (-1 when it cannot be read).
int CountEntries(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) {
    return -1;
  }
  int count = 0;
  // increment(ec) instead of ++ so a process that vanishes during the listing gives -1 instead of
  // throwing.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) {
      return -1;
    }
    ++count;
  }
  return count;
}

}  // namespace

ProcessUsage ReadProcessUsage(pid_t pid) {
  const std::filesystem::path proc = "/proc/" + std::to_string(pid);
  ProcessUsage usage;
  std::ifstream status(proc / "status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind at position 0 tests for a prefix; strtoll skips the spaces after the label and stops
    // at the unit, so "VmRSS:    1234 kB" gives 1234. Without that line rssKb stays -1.
    if (line.rfind("VmRSS:", 0) == 0) {
      usage.rssKb = std::strtoll(line.c_str() + 6, nullptr, 10);
      break;
    }
  }
  usage.fds = CountEntries(proc / "fd");
  usage.threads = CountEntries(proc / "task");
  return usage;
}

}  // namespace test_support
