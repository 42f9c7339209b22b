/*
 * Runs code as a temporary numeric user: the constructor picks a uid, makes XDG folders in the
 * scratch home and hands them to that uid, Command wraps argv in setpriv to switch to it, and
 * RunAs forks and switches in-process. The destructor removes /dev/shm segments whose names end in
 * ".<uid>".
 */
#include "tests/support/scoped_user.h"

#include <grp.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace test_support {

namespace fs = std::filesystem;

namespace {

// Pairs of environment variable and home subfolder; the constructor and Env walk the same table,
// so a new row adds both the folder and its variable.
constexpr const char* kFolders[][2] = {{"XDG_DATA_HOME", "data"},
                                       {"XDG_CONFIG_HOME", "config"},
                                       {"XDG_CACHE_HOME", "cache"},
                                       {"XDG_RUNTIME_DIR", "runtime"}};

}  // namespace

bool ScopedUser::IsAvailable(std::string* whyNot) {
  std::string why;
  if (geteuid() != 0) {
    why = "running a program as another user needs root";
  } else if (!FindExecutable("setpriv")) {
    why = "setpriv (util-linux) is not installed";
  }
  // whyNot is written even on success, then with an empty string.
  if (whyNot) {
    *whyNot = why;
  }
  return why.empty();
}

ScopedUser::ScopedUser() {
  static std::atomic<uid_t> counter{0};
  // Below 2^31 and far above the ranges Debian gives to people and system users.
  uid_ = 1'500'000'000u + static_cast<uid_t>(getpid()) * 64u + (counter++ % 64u);
  if (!home_.IsValid()) {
    return;
  }
  std::error_code ec;
  for (const auto& folder : kFolders) {
    fs::create_directories(home() / folder[1], ec);
  }
  // owner_all is mode 0700, keeping the runtime folder private to its owner.
  fs::permissions(home() / "runtime", fs::perms::owner_all, ec);
  ok_ = !ec && Own(home());
}

ScopedUser::~ScopedUser() {
  // The segments are named "<name>.<uid>" and outlive the processes that made them.
  std::string suffix = "." + std::to_string(uid_);
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev/shm", ec)) {
    if (entry.path().filename().string().ends_with(suffix)) {
      fs::remove(entry.path(), ec);
    }
  }
}

std::vector<std::string> ScopedUser::Env() const {
  std::vector<std::string> env = {"HOME=" + home().string()};
  for (const auto& folder : kFolders) {
    env.push_back(std::string(folder[0]) + "=" + (home() / folder[1]).string());
  }
  return env;
}

std::vector<std::string> ScopedUser::Command(const std::vector<std::string>& argv) const {
  std::string id = std::to_string(uid_);
  // setpriv sets real and effective uid and gid to the same number and drops supplementary groups;
  // `--` stops argv's options being read as setpriv's.
  std::vector<std::string> command = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups",
                                      "--"};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

bool ScopedUser::Own(const fs::path& path) const {
  // lchown changes a symbolic link itself, not its target.
  auto own = [this](const fs::path& p) { return lchown(p.c_str(), uid_, uid_) == 0; };
  bool ok = own(path);
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    for (const auto& entry : fs::recursive_directory_iterator(path, ec)) {
      // own() runs before `&& ok` so every entry is tried even after a failure.
      ok = own(entry.path()) && ok;
    }
  }
  return ok && !ec;
}

int ScopedUser::RunAs(const std::function<int()>& fn) const {
  pid_t pid = fork();
  if (pid < 0) {
    return -1;
  }
  if (pid == 0) {
    // The child leaves by the raw system call: a sanitizer's exit hooks would otherwise report
    // the parent's threads, which fork() did not copy, and change the exit code.
    if (setgroups(0, nullptr) != 0 || setresgid(uid_, uid_, uid_) != 0 ||
        setresuid(uid_, uid_, uid_) != 0) {
      syscall(SYS_exit_group, 125);
    }
    syscall(SYS_exit_group, fn());
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  // The exit status keeps only the low 8 bits, so fn()'s result comes back modulo 256, 125 means
  // the switch failed, and -1 means a signal or failed fork or wait.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace test_support
