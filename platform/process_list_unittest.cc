#include "platform/process_list.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/wait_until.h"

namespace platform {
namespace {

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
  EXPECT_EQ(self, "zemor_platform_unittests");
  auto list = ListOwnProcesses();
  EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const ProcessEntry& e) {
    return e.pid == getpid() && e.exeBaseName == self;
  }));
}

TEST(ProcessListTest, TerminatesOnlyMatchingProcessesAndNeverItself) {
  // A copy of /bin/sleep under a name nobody else uses.
  auto dir = std::filesystem::temp_directory_path() / ("zemor-pl-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string name = "zmplSleep" + std::to_string(getpid());
  auto exe = dir / name;
  std::filesystem::copy_file("/bin/sleep", exe, std::filesystem::copy_options::overwrite_existing);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(exe.c_str(), name.c_str(), "30", nullptr);
    _exit(127);
  }
  // Wait (bounded) until the child runs the copied executable.
  ASSERT_TRUE(test_support::WaitUntil(
      [&] {
        auto list = ListOwnProcesses();
        return std::any_of(list.begin(), list.end(), [&](const ProcessEntry& e) {
          return e.pid == child && e.exeBaseName == name;
        });
      },
      std::chrono::seconds(2), "the child to run the copy"));
  EXPECT_EQ(TerminateProcessesNamed("zmplSleepOther", 0), 0);
  EXPECT_EQ(TerminateProcessesNamed(name, child), 0) << "the spared pid survives";
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_EQ(TerminateProcessesNamed(upper, 0), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform
