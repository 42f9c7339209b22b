/*
 * Builds and tears down the test's pair of network namespaces and moves single threads between
 * namespaces. NetnsPair runs each step through the harness script with bash under one timeout,
 * keyed by an id unique within the process. It tracks with up_ whether the pair exists, so Up()
 * and Down() can be called again safely and the destructor removes only what Up() made.
 * EnterNetns() switches only the calling thread, and ScopedNetns wraps it so the thread returns to
 * its previous namespace.
 */
#include "tests/support/netns.h"

#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "tests/support/paths.h"

namespace test_support {

namespace {

// Bounds each harness script run; a hung step becomes a failure with "timed out" in Error().
constexpr auto kScriptTimeout = std::chrono::seconds(60);

// Whether the kernel lets this process create a network namespace (a container may forbid it
// even for root). Probed on a throw-away thread: a thread's namespace is its own, so the rest of
// the process is untouched, and the new namespace goes away with the thread.
bool CanUnshareNet(std::string* whyNot) {
  // Written by the probe thread and read only after join(), so no further synchronisation is
  // needed.
  int error = 0;
  std::thread probe([&error] {
    if (unshare(CLONE_NEWNET) != 0) {
      error = errno;
    }
  });
  probe.join();
  if (error == 0) {
    return true;
  }
  *whyNot = std::string("unshare(CLONE_NEWNET) failed: ") + strerror(error);
  return false;
}

}  // namespace

// Checks are made in order and stop at the first missing requirement, so `reason` names just one
// cause; the unshare probe runs only when the cheaper checks pass.
bool NetnsPair::IsAvailable(std::string* whyNot) {
  std::string reason;
  bool ok = true;
  if (geteuid() != 0) {
    reason = "not running as root (euid " + std::to_string(geteuid()) + ")";
    ok = false;
  } else if (!FindExecutable("ip")) {
    reason = "'ip' (iproute2) not found";
    ok = false;
  } else if (access(NetnsScript().c_str(), R_OK) != 0) {
    reason = "harness script not found at " + NetnsScript().string();
    ok = false;
  } else if (!FindExecutable("bash")) {
    reason = "bash not found";
    ok = false;
  } else {
    ok = CanUnshareNet(&reason);
  }
  if (whyNot != nullptr) {
    *whyNot = reason;
  }
  return ok;
}

NetnsPair::NetnsPair() {
  static std::atomic<int> counter{0};
  // The pid keeps ids of concurrent test processes apart, and the atomic counter keeps apart pairs
  // made by one process, even from several threads: the second pair in pid 1234 gets "t1234n1".
  id_ = "t" + std::to_string(getpid()) + "n" + std::to_string(counter.fetch_add(1));
}

NetnsPair::~NetnsPair() {
  Down();
}

bool NetnsPair::Script(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"bash", NetnsScript().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r = RunIn("", argv, kScriptTimeout);
  if (r.Success()) {
    return true;
  }
  // Error text repeats the script's arguments, then the exit status or "timed out", then its
  // standard output and standard error.
  error_ = "netns.sh";
  for (const std::string& a : args) {
    error_ += " " + a;
  }
  error_ +=
      ": " + (r.timedOut ? std::string("timed out") : r.status.ToString()) + "\n" + r.out + r.err;
  return false;
}

bool NetnsPair::Up() {
  if (up_) {
    return true;
  }
  // Namespaces left by test processes that died without cleaning up.
  Script({"prune"});
  up_ = Script({"up", id_, "--owner", std::to_string(getpid())});
  if (!up_) {
    // Removes whatever a half-finished "up" left behind; the pair still counts as down.
    Script({"down", id_});
  }
  return up_;
}

bool NetnsPair::Down() {
  if (!up_) {
    return true;
  }
  // When the script fails, up_ stays true, so a later Down() or the destructor tries the removal
  // again.
  up_ = !Script({"down", id_});
  return !up_;
}

bool NetnsPair::AddInterface() {
  return Script({"add-iface", id_});
}

bool NetnsPair::RemoveInterface() {
  return Script({"del-iface", id_});
}

bool NetnsPair::AddAddress(const std::string& cidr, const std::string& dev) {
  return Script({"addr-add", id_, cidr, dev.empty() ? kRendererDev : dev});
}

bool NetnsPair::RemoveAddress(const std::string& cidr, const std::string& dev) {
  return Script({"addr-del", id_, cidr, dev.empty() ? kRendererDev : dev});
}

bool NetnsPair::SetLink(bool up, const std::string& dev) {
  return Script({"link", id_, up ? "up" : "down", dev.empty() ? kRendererDev : dev});
}

std::string NetnsPair::RendererNs() const {
  return "zemor-" + id_ + "-renderer";
}

std::string NetnsPair::ControllerNs() const {
  return "zemor-" + id_ + "-controller";
}

RunResult NetnsPair::RunInRenderer(const std::vector<std::string>& argv,
                                   std::chrono::milliseconds timeout) const {
  return RunIn(RendererNs(), argv, timeout);
}

RunResult NetnsPair::RunInController(const std::vector<std::string>& argv,
                                     std::chrono::milliseconds timeout) const {
  return RunIn(ControllerNs(), argv, timeout);
}

bool EnterNetns(const std::string& name, std::string* error) {
  const std::string path = "/run/netns/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error != nullptr) {
      *error = "open " + path + ": " + strerror(errno);
    }
    return false;
  }
  const int rc = setns(fd, CLONE_NEWNET);
  // Saved before close(), which may overwrite errno.
  const int savedErrno = errno;
  close(fd);
  if (rc != 0) {
    if (error != nullptr) {
      *error = "setns " + path + ": " + strerror(savedErrno);
    }
    return false;
  }
  return true;
}

ScopedNetns::ScopedNetns(const std::string& name) {
  // Opened before switching so the destructor can return this thread to where it was.
  previous_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (previous_ < 0) {
    error_ = std::string("open /proc/thread-self/ns/net: ") + strerror(errno);
    return;
  }
  ok_ = EnterNetns(name, &error_);
}

ScopedNetns::~ScopedNetns() {
  if (previous_ >= 0) {
    if (ok_) {
      // Switches back only when the enter succeeded; otherwise the thread never left its
      // namespace.
      setns(previous_, CLONE_NEWNET);
    }
    close(previous_);
  }
}

}  // namespace test_support
