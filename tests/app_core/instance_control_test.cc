// Instance control between real processes: uniquely named copies of zemor_instance_helper with
// lock names of their own, so that ending "the other instances" can only hit this test's copies;
// and the program's own start-up and shutdown in the desktop program and the windowless test
// runner.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_window_handle_map.h"
#include "app/single_instance_guard.h"
#include "platform/named_lock.h"
#include "platform/shared_memory.h"
#include "tests/support/upnp_control_point.h"
#include "tests/support/netns.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/scoped_user.h"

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

// The program's own start-up and shutdown, in the desktop program (offscreen) and in the
// windowless test runner, inside network namespaces (they publish the renderer), each run as a
// throw-away user so that the program's fixed lock names are private to the test.
class ProgramInstanceTest : public ::testing::Test {
 protected:
  struct Program {
    const char* name;
    std::vector<std::string> args;
    // Printed once the main window exists (before the renderer starts).
    const char* created;
    // Printed when a second start's request has shown the window.
    const char* shown;
    // What only the start-up prints (a second start must print none of it).
    const char* startUpOnly;
    std::string locks;  // Prefix of the instance locks; empty: the program's own names.
  };

  static Program Desktop(std::vector<std::string> args = {}) {
    return {"zemor_dlna",
            std::move(args),
            "DesktopFrontEnd::CreateMainWindow(){ visible(",
            "OnWindowMessage(){ message(0x8064) handled(1) visible(1) }",
            "DesktopFrontEnd::",
            ""};
  }
  static Program Runner() {
    return {"zemor_playback_runner",
            {"--locks=program-test"},
            "runner: started",
            "view: shown",
            "view: ",
            "program-test"};
  }

  void SetUp() override {
    ZEMOR_SKIP_IF_NO_NETNS();
    std::string why;
    if (!test_support::ScopedUser::IsAvailable(&why)) {
      GTEST_SKIP() << why;
    }
    ASSERT_TRUE(user_.ok());
    ASSERT_TRUE(net_.Up()) << net_.Error();
    inController_ = std::make_unique<test_support::ScopedNetns>(net_.ControllerNs());
    ASSERT_TRUE(inController_->ok()) << inController_->error();
  }

  // Starts `program` (from the build's bin/, or `exe`) as the test user in the renderer namespace.
  void Start(Process& p, const Program& program, const fs::path& exe = {}) {
    test_support::ProcessOptions options;
    options.netns = net_.RendererNs();
    options.env = user_.Env();
    options.env.insert(options.env.end(), {"QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy"});
    std::vector<std::string> argv = {
        exe.empty() ? (test_support::BinaryDir() / "bin" / program.name).string() : exe.string()};
    argv.insert(argv.end(), program.args.begin(), program.args.end());
    ASSERT_TRUE(p.Start(user_.Command(argv), options)) << p.Error();
  }

  // The renderer answers an M-SEARCH from the controller namespace, and its description.
  static bool AnswersOnTheNetwork() {
    // It may still be starting: the search is repeated until the first answer.
    std::optional<test_support::SsdpReply> reply = test_support::SsdpFirstReply(
        test_support::NetnsPair::kControllerAddr, "urn:schemas-upnp-org:device:MediaRenderer:1", 1,
        std::chrono::milliseconds(300), std::chrono::milliseconds(15000));
    if (!reply) {
      return false;
    }
    test_support::HttpResponse description =
        test_support::HttpRequest(reply->Header("location"), "GET");
    return description.status == 200 &&
           description.body.find("urn:schemas-upnp-org:device:MediaRenderer:1") !=
               std::string::npos;
  }

  static std::string LockName(const Program& program, const std::string& lock) {
    if (!program.locks.empty()) {
      return program.locks + "." + lock;
    }
    return lock == "instance"   ? app::kInstanceMutexName
           : lock == "mainform" ? app::kMainFormMutexName
                                : app::kDestroyingMutexName;
  }
  static std::string BlockName(const Program& program) {
    return program.locks.empty() ? app::kMainWindowMapName : program.locks + ".map";
  }
  // The window token in the program's block, read as the test user (0 when none is published).
  uint32_t PublishedToken(const Program& program) const {
    std::string block = BlockName(program);
    return static_cast<uint32_t>(user_.RunAs([&block] {
      auto map = platform::SharedMemoryBlock::Open(block, 4);
      return map ? (map->Load32(0) != 0 ? 1 : 0) : 2;
    }));
  }
  // Whether the test user can take the lock at once (it is neither held nor abandoned).
  bool LockIsFree(const std::string& name) const {
    return user_.RunAs([&name] {
      platform::NamedLock lock(name);
      bool acquired = lock.Wait(base::TimeDelta(0)) == platform::LockWaitResult::kAcquired;
      lock.Release();
      return acquired ? 0 : 1;
    }) == 0;
  }

  test_support::ScopedUser user_;
  test_support::NetnsPair net_;
  std::unique_ptr<test_support::ScopedNetns> inController_;
};

// A second start hands over to the running one, whose window is asked to show itself, and exits 0
// without a window, a skin or a loop of its own; SIGTERM, as at logout, runs the quit sequence and
// ends with 0, the window block cleared and every lock released (not abandoned).
TEST_F(ProgramInstanceTest, SecondStartHandsOverAndSigtermEndsCleanly) {
  for (const Program& program : {Desktop(), Runner()}) {
    SCOPED_TRACE(program.name);
    Process first;
    ASSERT_NO_FATAL_FAILURE(Start(first, program));
    ASSERT_TRUE(first.WaitForOutput(program.created, 15s)) << first.Stdout() << first.Stderr();
    ASSERT_TRUE(AnswersOnTheNetwork()) << first.Stderr();
    EXPECT_EQ(PublishedToken(program), 1u) << "the window's token is published";
    if (program.locks.empty()) {
      // Started without "show_cmd_normal" (as by the autostart entry): hidden, with its skin.
      EXPECT_EQ(first.CountInOutput("CreateMainWindow(){ visible(0) }"), 1u) << first.Stderr();
      EXPECT_EQ(first.CountInOutput("zemor_dlna.skn) loaded(1) }"), 1u) << first.Stderr();
    }

    Process second;
    ASSERT_NO_FATAL_FAILURE(Start(second, program));
    auto secondStatus = second.Wait(kWait);
    ASSERT_TRUE(secondStatus) << second.Stdout() << second.Stderr();
    EXPECT_TRUE(secondStatus->Success()) << secondStatus->ToString();
    EXPECT_NE(second.Stderr().find("handed over, delivered(1)"), std::string::npos)
        << second.Stderr();
    EXPECT_EQ(second.CountInOutput(program.startUpOnly), 0u) << "no window or skin of its own";
    EXPECT_TRUE(first.WaitForOutput(program.shown, kWait)) << first.Stdout() << first.Stderr();

    ASSERT_TRUE(first.Signal(SIGTERM));
    auto status = first.Wait(15s);
    ASSERT_TRUE(status) << first.Stdout() << first.Stderr();
    EXPECT_TRUE(status->Success()) << status->ToString() << first.Stderr();
    EXPECT_EQ(first.CountInOutput("OnQuitSignal(){ quit requested }"), 1u);
    EXPECT_EQ(PublishedToken(program), 0u) << "the token is cleared at exit";
    for (const char* lock : {"instance", "mainform", "destroying"}) {
      EXPECT_TRUE(LockIsFree(LockName(program, lock))) << lock;
    }
  }
}

// Without its skin file the program starts all the same, with plain widgets; started by hand
// ("show_cmd_normal") its window is shown at once; SIGINT ends it with 0.
TEST_F(ProgramInstanceTest, DesktopProgramWithoutItsSkinStartsUnskinnedAndShown) {
  fs::path dir = user_.home() / "bin";
  fs::create_directories(dir);
  fs::copy_file(test_support::BinaryDir() / "bin" / "zemor_dlna", dir / "zemor_dlna");
  ASSERT_TRUE(user_.Own(dir));
  Process p;
  ASSERT_NO_FATAL_FAILURE(Start(p, Desktop({"--show_cmd_normal"}), dir / "zemor_dlna"));
  ASSERT_TRUE(p.WaitForOutput("CreateMainWindow(){ visible(1) }", 15s)) << p.Stderr();
  EXPECT_EQ(p.CountInOutput("zemor_dlna.skn) loaded(0) }"), 1u) << p.Stderr();
  EXPECT_TRUE(AnswersOnTheNetwork()) << p.Stderr();
  // Ctrl-C quits as SIGTERM does.
  ASSERT_TRUE(p.Signal(SIGINT));
  auto status = p.Wait(15s);
  ASSERT_TRUE(status) << p.Stderr();
  EXPECT_TRUE(status->Success()) << status->ToString() << p.Stderr();
}

// A start while the running instance is still starting (held here, stopped in the middle of its
// start-up with its main-form lock taken) waits for it instead of handing over to a window that
// does not exist yet, then hands over once it has started. SIGHUP ends the owner with 0.
TEST_F(ProgramInstanceTest, DesktopStartDuringAnothersStartUpWaitsThenHandsOver) {
  Process first;
  ASSERT_NO_FATAL_FAILURE(Start(first, Desktop()));
  ASSERT_TRUE(first.WaitForOutput("DesktopFrontEnd::LoadSkin(){", 15s)) << first.Stderr();
  ASSERT_TRUE(first.Signal(SIGSTOP));
  Process second;
  ASSERT_NO_FATAL_FAILURE(Start(second, Desktop()));
  // The owner cannot finish starting while stopped; the second start gives it up to 10 s.
  EXPECT_FALSE(second.Wait(2s)) << "handed over during the owner's start-up: " << second.Stderr();
  ASSERT_TRUE(first.Signal(SIGCONT));
  auto status = second.Wait(kWait);
  ASSERT_TRUE(status) << second.Stderr();
  EXPECT_TRUE(status->Success()) << status->ToString();
  EXPECT_NE(second.Stderr().find("handed over, delivered(1)"), std::string::npos)
      << second.Stderr();
  EXPECT_TRUE(first.WaitForOutput("message(0x8064) handled(1) visible(1)", kWait))
      << first.Stderr();
  // A hang-up (the terminal closed) quits as SIGTERM does.
  ASSERT_TRUE(first.Signal(SIGHUP));
  auto firstStatus = first.Wait(15s);
  ASSERT_TRUE(firstStatus) << first.Stderr();
  EXPECT_TRUE(firstStatus->Success()) << firstStatus->ToString() << first.Stderr();
}

// --help and --version answer and exit 0 without starting (packaging and desktop tools ask).
// Run in the renderer namespace all the same: a broken switch would start the renderer.
TEST_F(ProgramInstanceTest, HelpAndVersionAnswerWithoutStarting) {
  const std::string exe = (test_support::BinaryDir() / "bin" / "zemor_dlna").string();
  const std::pair<const char*, const char*> kCases[] = {{"--help", "Usage: zemor_dlna"},
                                                        {"--version", "zemor_dlna " ZEMOR_VERSION}};
  for (const auto& [flag, says] : kCases) {
    SCOPED_TRACE(flag);
    test_support::RunResult r =
        test_support::RunIn(net_.RendererNs(), user_.Command({exe, flag}), kWait, user_.Env());
    EXPECT_TRUE(r.Success()) << r.status.ToString() << r.err;
    EXPECT_NE(r.out.find(says), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("DLNAPlayerApp"), std::string::npos) << r.err;
  }
}

}  // namespace
