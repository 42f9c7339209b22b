// Instance control between real processes: uniquely named copies of zemor_instance_helper with
// lock names of their own, so that ending "the other instances" can only hit this test's copies;
// and the program's own start-up and shutdown through the windowless test runner.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/named_lock.h"
#include "platform/shared_memory.h"
#include "tests/support/netns.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Process;

constexpr auto kWait = 10s;
// Longer than the 10 s a second process gives a starting owner.
constexpr auto kStuckWait = 30s;

class InstanceControlTest : public ::testing::Test {
 protected:
  InstanceControlTest() {
    static std::atomic<int> counter{0};
    int n = counter++;
    tag_ = std::to_string(getpid()) + "x" + std::to_string(n);
    name_ = "zmih" + tag_;  // A name no other program has.
    locks_ = "zemor-instance-test-" + tag_;
  }
  ~InstanceControlTest() override {
    // The locks and window blocks of this test's copies (all named after locks_).
    test_support::RemoveSharedMemory(locks_ + ".");
  }

  // A copy of the helper called `name`, in a folder of its own.
  fs::path Copy(const std::string& name) {
    fs::path dir = temp_.path() / std::to_string(copies_++);
    fs::create_directories(dir);
    fs::copy_file(test_support::BinaryDir() / "bin" / "zemor_instance_helper", dir / name);
    return dir / name;
  }

  // Starts the helper at `exe` with our lock names (or `locks`) and `args`.
  void Start(Process& p,
             const fs::path& exe,
             std::vector<std::string> args,
             const std::string& locks = "") {
    std::vector<std::string> argv = {exe.string(), "--locks", locks.empty() ? locks_ : locks};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_TRUE(p.Start(argv)) << p.Error();
  }

  // Runs a second start to its end and returns its output.
  std::string RunSecond(const fs::path& exe, std::chrono::milliseconds timeout = kWait) {
    Process second;
    Start(second, exe, {"--run-ms", "-1"});
    auto status = second.Wait(timeout);
    EXPECT_TRUE(status && status->Success()) << (status ? status->ToString() : "still running");
    return second.Stdout();
  }

  test_support::ScopedTempDir temp_{"zemor-instance-test"};
  std::string tag_, name_, locks_;
  int copies_ = 0;
};

TEST_F(InstanceControlTest, SecondStartHandsOverAndExitsZero) {
  fs::path exe = Copy(name_);
  const struct {
    const char* name;
    std::vector<std::string> firstArgs;
    const char* waitFor;
    const char* secondSays;
    bool shown;
  } kCases[] = {
      {"running owner: its window is shown", {}, "running", "handed over delivered=1", true},
      // Between the owner's instance check and its taking the main-form lock nothing looks
      // busy: the second start hands over at once and finds no window to show.
      {"owner not yet starting",
       {"--before-main-form-ms", "-1"},
       "instance",
       "handed over delivered=0",
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Process first;
    Start(first, exe, c.firstArgs);
    ASSERT_TRUE(first.WaitForOutput(c.waitFor, kWait)) << first.Stdout();
    EXPECT_NE(RunSecond(exe).find(c.secondSays), std::string::npos);
    if (c.shown) {
      EXPECT_TRUE(first.WaitForOutput("shown message=0x8064", kWait));
    } else {
      EXPECT_EQ(first.Stdout().find("shown"), std::string::npos);
    }
    EXPECT_TRUE(first.IsRunning()) << "the owner is never ended";
  }
}

TEST_F(InstanceControlTest, StartDuringTheOwnersStartUpWaitsThenHandsOver) {
  fs::path exe = Copy(name_);
  Process first;
  Start(first, exe, {"--startup-ms", "1500"});
  ASSERT_TRUE(first.WaitForOutput("starting", kWait));
  std::string out = RunSecond(exe);
  EXPECT_NE(out.find("handed over delivered=1"), std::string::npos) << out;
  // The hand-over came after the owner had finished starting (its token was published before it
  // released the main-form lock, and it says "running" only after that release), and reached its
  // window.
  EXPECT_TRUE(first.WaitForOutput("running", kWait));
  EXPECT_TRUE(first.WaitForOutput("shown message=0x8064", kWait));
  EXPECT_TRUE(first.IsRunning());
}

TEST_F(InstanceControlTest, OwnerStuckInStartUpIsEndedWithItsNamesakesOnly) {
  fs::path exe = Copy(name_);
  // The same name in other letters' case counts as the same program; another name never does.
  std::string upper = name_;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  Process stuck, namesake, other;
  Start(stuck, exe, {"--startup-ms", "-1"});
  ASSERT_TRUE(stuck.WaitForOutput("starting", kWait));
  Start(namesake, Copy(upper), {}, locks_ + ".namesake");
  Start(other, Copy(name_ + "other"), {}, locks_ + ".other");
  ASSERT_TRUE(namesake.WaitForOutput("running", kWait));
  ASSERT_TRUE(other.WaitForOutput("running", kWait));

  Process second;
  Start(second, exe, {"--run-ms", "-1"});
  ASSERT_TRUE(second.WaitForOutput("running", kStuckWait)) << second.Stdout();
  EXPECT_EQ(second.Stdout().find("handed over"), std::string::npos);

  auto stuckStatus = stuck.Wait(kWait);
  ASSERT_TRUE(stuckStatus);
  EXPECT_EQ(stuckStatus->signal, SIGKILL);
  auto namesakeStatus = namesake.Wait(kWait);
  ASSERT_TRUE(namesakeStatus);
  EXPECT_EQ(namesakeStatus->signal, SIGKILL);
  EXPECT_TRUE(other.IsRunning()) << "another executable is never ended";
  EXPECT_TRUE(second.IsRunning()) << "nor the process doing the check";
}

TEST_F(InstanceControlTest, StoppingOwnerIsAwaitedOrEnded) {
  fs::path exe = Copy(name_);
  const struct {
    const char* name;
    const char* shutdownMs;
    bool ownerKilled;
  } kCases[] = {
      {"owner ends within 5 s", "1000", false},
      {"owner stuck in shutdown", "-1", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Process first;
    Start(first, exe, {"--run-ms", "100", "--shutdown-ms", c.shutdownMs});
    ASSERT_TRUE(first.WaitForOutput("destroying", kWait));
    Process second;
    Start(second, exe, {"--run-ms", "-1"});
    ASSERT_TRUE(second.WaitForOutput("running", kStuckWait)) << second.Stdout();
    auto status = first.Wait(kWait);
    ASSERT_TRUE(status);
    if (c.ownerKilled) {
      EXPECT_EQ(status->signal, SIGKILL);
    } else {
      EXPECT_TRUE(status->Success()) << status->ToString();
    }
    second.Kill();
  }
}

TEST_F(InstanceControlTest, LockOfACrashedOwnerIsTakenOver) {
  fs::path exe = Copy(name_);
  Process crashed;
  Start(crashed, exe, {"--crash"});
  auto status = crashed.Wait(kWait);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 3);

  Process next;
  Start(next, exe, {});
  ASSERT_TRUE(next.WaitForOutput("running", kWait)) << next.Stdout();
  // The crashed owner's stale window token was replaced: a third start reaches the new owner.
  EXPECT_NE(RunSecond(exe).find("handed over delivered=1"), std::string::npos);
  EXPECT_TRUE(next.WaitForOutput("shown message=0x8064", kWait));
}

// The program's start-up and shutdown themselves, in the windowless test runner (inside a network
// namespace: it publishes the renderer). A second start hands over to the running one, whose
// window is asked to show itself, and exits 0 without starting; SIGTERM, as at logout, runs the
// quit sequence and ends with 0, the window block cleared and every lock released (not abandoned).
TEST_F(InstanceControlTest, ProgramHandsOverAndEndsCleanlyOnSigterm) {
  ZEMOR_SKIP_IF_NO_NETNS();
  test_support::NetnsPair net;
  ASSERT_TRUE(net.Up()) << net.Error();
  test_support::ProcessOptions options;
  options.netns = net.RendererNs();
  const std::pair<const char*, const char*> kFolders[] = {{"XDG_DATA_HOME", "data"},
                                                          {"XDG_CONFIG_HOME", "config"},
                                                          {"XDG_CACHE_HOME", "cache"},
                                                          {"XDG_RUNTIME_DIR", "runtime"}};
  for (const auto& [variable, folder] : kFolders) {
    fs::create_directories(temp_.path() / folder);
    options.env.push_back(std::string(variable) + "=" + (temp_.path() / folder).string());
  }
  fs::permissions(temp_.path() / "runtime", fs::perms::owner_all);
  const std::vector<std::string> argv = {
      (test_support::BinaryDir() / "bin" / "zemor_playback_runner").string(), "--locks=" + locks_};

  Process first;
  ASSERT_TRUE(first.Start(argv, options)) << first.Error();
  ASSERT_TRUE(first.WaitForOutput("runner: started", 15s)) << first.Stdout() << first.Stderr();
  auto block = platform::SharedMemoryBlock::Open(locks_ + ".map", 4);
  ASSERT_TRUE(block);
  EXPECT_NE(block->Load32(0), 0u) << "the window's token is published";

  Process second;
  ASSERT_TRUE(second.Start(argv, options)) << second.Error();
  auto secondStatus = second.Wait(kWait);
  ASSERT_TRUE(secondStatus) << second.Stdout() << second.Stderr();
  EXPECT_TRUE(secondStatus->Success()) << secondStatus->ToString();
  EXPECT_NE(second.Stderr().find("handed over, delivered(1)"), std::string::npos)
      << second.Stderr();
  EXPECT_EQ(second.CountInOutput("runner: started"), 0u);
  EXPECT_EQ(second.CountInOutput("view: "), 0u) << "no window of its own";
  EXPECT_TRUE(first.WaitForOutput("view: shown", kWait)) << first.Stdout();

  ASSERT_TRUE(first.Signal(SIGTERM));
  auto status = first.Wait(15s);
  ASSERT_TRUE(status) << first.Stdout();
  EXPECT_TRUE(status->Success()) << status->ToString() << first.Stderr();
  EXPECT_EQ(first.CountInOutput("view: quit"), 1u);
  EXPECT_EQ(first.CountInOutput("runner: exit 0"), 1u);
  EXPECT_EQ(block->Load32(0), 0u) << "the token is cleared at exit";
  for (const char* lock : {".instance", ".mainform", ".destroying"}) {
    SCOPED_TRACE(lock);
    platform::NamedLock named(locks_ + lock);
    EXPECT_EQ(named.Wait(base::TimeDelta(0)), platform::LockWaitResult::kAcquired);
    named.Release();
  }
}

}  // namespace
