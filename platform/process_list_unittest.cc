/*
 * Tests the process listing and terminating helpers against this test binary and real child
 * processes. It checks case-insensitive name comparison, finding this process by its executable's
 * base name, and ending processes by executable name while sparing a given pid. A helper class
 * copies /bin/sleep under a per-run name and runs it in a forked child, so only that child can
 * match. Each test waits until the listing shows the child before ending it. One test ends the
 * child from a process whose seccomp filter makes pidfd_open fail with ENOSYS, so termination must
 * work without that call.
 */
#include "platform/process_list.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iterator>

#include <gtest/gtest.h>

#include "tests/support/wait_until.h"

namespace platform {
namespace {

// The cases cover differences of case only, one extra or one missing character, and two empty
// strings, which compare equal.
TEST(ProcessListTest, EqualsIgnoringCase) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } kCases[] = {
      {"ZemorDLNAPlayer", "zemordlnaplayer", true},
      {"ZemorDLNAPlayer", "ZEMORDLNAPLAYER", true},
      {"ZemorDLNAPlayer", "ZemorDLNAPlayer2", false},
      {"ZemorDLNAPlayer", "ZemorDLNAPlaye", false},
      {"", "", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equal);
  }
}

TEST(ProcessListTest, ListsThisProcessWithItsExecutableName) {
  std::string self = CurrentExecutableBaseName();
  // This depends on the test target's file name; renaming the binary makes this check fail.
  EXPECT_EQ(self, "zemor_platform_unittests");
  auto list = ListOwnProcesses();
  EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const ProcessEntry& e) {
    return e.pid == getpid() && e.exeBaseName == self;
  }));
}

// A copy of /bin/sleep under a name nobody else uses, running in a child; removed at the end.
class SleepingCopy {
 public:
  // The copy is made before the fork so the child can exec it at once; overwrite_existing keeps a
  // leftover file from an earlier run with the same pid from making the copy fail.
  SleepingCopy() {
    std::filesystem::create_directories(dir_);
    std::filesystem::copy_file("/bin/sleep", dir_ / name_,
                               std::filesystem::copy_options::overwrite_existing);
    pid_ = fork();
    if (pid_ == 0) {
      // argv[0] is the unique name, and the 30-second sleep bounds how long the child lives if the
      // test dies without running the destructor; _exit(127) keeps a failed exec from running the
      // parent's test code in the child.
      execl((dir_ / name_).c_str(), name_.c_str(), "30", nullptr);
      _exit(127);
    }
  }
  // The child is killed and reaped only while it is still unreaped, so a pid the system has handed
  // to another process is never signalled.
  ~SleepingCopy() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
  }
  // Waits (bounded) until the child runs the copied executable.
  ::testing::AssertionResult WaitUntilListed() const {
    return test_support::WaitUntil(
        [&] {
          auto list = ListOwnProcesses();
          return std::any_of(list.begin(), list.end(), [&](const ProcessEntry& e) {
            // Matching the copied name, not just the pid, means the exec has happened, since
            // before it the child still runs the test binary.
            return e.pid == pid_ && e.exeBaseName == name_ && e.startTime > 0;
          });
        },
        std::chrono::seconds(2), "the child to run the copy");
  }
  // True when the child ended by SIGKILL; reaps it.
  bool WasKilled() {
    int status = 0;
    bool reaped = waitpid(pid_, &status, 0) == pid_;
    // Clearing the pid stops the destructor from killing or waiting on a process that is already
    // reaped.
    pid_ = -1;
    return reaped && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  pid_t pid() const { return pid_; }
  const std::string& name() const { return name_; }

 private:
  std::filesystem::path dir_ =
      std::filesystem::temp_directory_path() / ("zemor-pl-" + std::to_string(getpid()));
  // The pid in the name keeps concurrent runs of this suite from matching each other's sleepers.
  std::string name_ = "zmplSleep" + std::to_string(getpid());
  pid_t pid_ = -1;
};

TEST(ProcessListTest, TerminatesOnlyMatchingProcessesAndNeverItself) {
  SleepingCopy sleeper;
  ASSERT_GT(sleeper.pid(), 0);
  ASSERT_TRUE(sleeper.WaitUntilListed());
  // An unused name ends nothing and returns a count of 0.
  EXPECT_EQ(TerminateProcessesNamed("zmplSleepOther", 0), 0);
  // The second argument is a pid to spare, so the only matching process survives and the count
  // stays 0.
  EXPECT_EQ(TerminateProcessesNamed(sleeper.name(), sleeper.pid()), 0) << "the spared pid survives";
  std::string upper = sleeper.name();
  // The upper-case name still matches because names are compared ignoring case, so exactly one
  // process is ended.
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_EQ(TerminateProcessesNamed(upper, 0), 1);
  EXPECT_TRUE(sleeper.WasKilled());
}

// Where pidfd_open is refused (older kernels, sandboxes), the processes are still ended: a child
// that a seccomp filter denies the call does the terminating.
TEST(ProcessListTest, TerminatesWithoutPidfd) {
  SleepingCopy sleeper;
  ASSERT_GT(sleeper.pid(), 0);
  ASSERT_TRUE(sleeper.WaitUntilListed());
  pid_t killer = fork();
  ASSERT_GE(killer, 0);
  if (killer == 0) {
    // The filter loads the syscall number; on pidfd_open it falls through to return ENOSYS,
    // otherwise it jumps one instruction to ALLOW.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // no_new_privs must be set before an unprivileged process may install a filter; exit code 100
    // marks a setup failure rather than a termination count.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      _exit(100);
    }
    if (syscall(SYS_pidfd_open, getpid(), 0) >= 0 || errno != ENOSYS) {
      _exit(101);  // The filter did not take.
    }
    // The exit status carries the number of processes ended, so the parent expects 1.
    _exit(TerminateProcessesNamed(sleeper.name(), 0));
  }
  int status = 0;
  ASSERT_EQ(waitpid(killer, &status, 0), killer);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(sleeper.WasKilled());
}

}  // namespace
}  // namespace platform
