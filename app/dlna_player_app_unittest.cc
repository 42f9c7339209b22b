// The composition root up to where it would start the network: a second start, and a skin that
// throws. The whole start-up runs in tests/app_core, inside network namespaces.
#include "app/dlna_player_app.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QGuiApplication>

#include "app/dlna_player_front_end.h"
#include "base/waitable_event.h"
#include "platform/named_lock.h"
#include "tests/support/paths.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using platform::LockWaitResult;

// Records which of its steps the root called, in order.
class RecordingFrontEnd : public DLNAPlayerFrontEnd {
 public:
  // The folder is recorded so a test can check the value read from the config file it wrote.
  void InstallCrashHandler(const fs::path& reporterFolder) override {
    calls.push_back("crash handler " + reporterFolder.string());
  }
  std::unique_ptr<QCoreApplication> CreateApplication(int& argc, char** argv) override {
    calls.push_back("application");
    // Only a QGuiApplication lets Run set quitOnLastWindowClosed, which one test reads back.
    if (gui) {
      return std::make_unique<QGuiApplication>(argc, argv);
    }
    return std::make_unique<QCoreApplication>(argc, argv);
  }
  void LoadSkin(const fs::path& skinPath) override {
    calls.push_back("skin " + skinPath.filename().string());
    // The hook runs inside the start-up, while the main-form lock is held and the application
    // object exists.
    if (onLoadSkin) {
      onLoadSkin();
    }
    // This always throws, so Run always abandons start-up here. "window", "loop" and "close
    // window" appear in calls only if the root wrongly goes on.
    throw std::runtime_error("broken skin");
  }
  void UnloadSkin() override { calls.push_back("unload skin"); }
  DLNAPlayerMainWindow* CreateMainWindow(bool) override {
    calls.push_back("window");
    return nullptr;
  }
  int RunLoop() override {
    calls.push_back("loop");
    return 0;
  }
  void CloseMainWindow() override { calls.push_back("close window"); }

  bool gui = false;  // A QGuiApplication (offscreen) instead of a QCoreApplication.
  std::vector<std::string> calls;
  std::function<void()> onLoadSkin;
};

class DLNAPlayerAppTest : public ::testing::Test {
 protected:
  DLNAPlayerAppTest() {
    // Combining the process id with a per-process counter keeps lock and shared-memory names
    // distinct across fixtures and parallel processes. For example, pid 1234 and the third fixture
    // give the suffix "1234x2".
    static std::atomic<int> counter{0};
    prefix_ = "zemor-app-test-" + std::to_string(getpid()) + "x" + std::to_string(counter++);
    names_ = InstanceNames::WithPrefix(prefix_);
    // The last argument 1 overwrites any existing value, so settings are read from and written to
    // the temporary folder. That is where the first test puts its config file.
    setenv("XDG_CONFIG_HOME", (temp_.path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (temp_.path() / "data").c_str(), 1);
  }
  // Removes the shared memory created under this fixture's prefix, such as the window block.
  ~DLNAPlayerAppTest() override { test_support::RemoveSharedMemory(prefix_ + "."); }

  int RunMain() {
    char program[] = "zemor_dlna";
    char* argv[] = {program, nullptr};
    // Main returns before the temporary DLNAPlayerApp is destroyed, so its return value is read
    // from a live object.
    return DLNAPlayerApp(&frontEnd_, names_).Main(1, argv);
  }

  // What another thread (as another process would) finds when it tries the lock without waiting.
  static LockWaitResult TryFromOtherThread(const std::string& name) {
    LockWaitResult result = LockWaitResult::kFailed;
    std::thread([&] {
      platform::NamedLock lock(name);
      result = lock.Wait(base::TimeDelta(0));
      // The probe releases only what it actually took, so it leaves the lock as it found it.
      if (result == LockWaitResult::kAcquired || result == LockWaitResult::kAbandoned) {
        lock.Release();
      }
    }).join();
    return result;
  }

  test_support::ScopedTempDir temp_{"zemor-app-test"};
  std::string prefix_;
  InstanceNames names_;
  RecordingFrontEnd frontEnd_;
};

TEST_F(DLNAPlayerAppTest, SkinThatThrowsAbandonsStartUpWithMinusOne) {
  fs::create_directories(temp_.path() / "config" / "ZeMor");
  std::ofstream(temp_.path() / "config" / "ZeMor" / "registry.ini")
      << "[HKEY_CURRENT_USER\\Software\\ZeMor]\nZeMor8=/opt/zemor\n";
  LockWaitResult mainFormWhileStarting = LockWaitResult::kFailed;
  // The probe runs during LoadSkin, after Run has taken the main-form lock and before it would
  // release it.
  frontEnd_.onLoadSkin = [&] { mainFormWhileStarting = TryFromOtherThread(names_.mainFormMutex); };

  EXPECT_EQ(RunMain(), DLNAPlayerApp::kSkinLoadFailed);
  std::string skin = DLNAPlayerApp::SkinPath().filename().string();
  // SkinPath is derived from the running test executable; program_invocation_name is glibc's
  // argv[0], so its stem plus ".skn" must match.
  EXPECT_EQ(skin, fs::path(program_invocation_name).stem().string() + ".skn");
  EXPECT_EQ(frontEnd_.calls, (std::vector<std::string>{"crash handler /opt/zemor", "application",
                                                       "skin " + skin, "unload skin"}))
      << "no window and no loop after a failed skin";
  // With a zero wait, kTimedOut means another owner held the lock at that moment.
  EXPECT_EQ(mainFormWhileStarting, LockWaitResult::kTimedOut) << "the main-form lock is held";
  for (const std::string& lock :
       {names_.instanceMutex, names_.mainFormMutex, names_.destroyingMutex}) {
    SCOPED_TRACE(lock);
    // kAcquired rather than kAbandoned shows that Main released each lock itself before returning.
    EXPECT_EQ(TryFromOtherThread(lock), LockWaitResult::kAcquired) << "released, not abandoned";
  }
}

TEST_F(DLNAPlayerAppTest, ClosingTheLastWindowNeverEndsTheLoop) {
  frontEnd_.gui = true;
  bool quitOnLastWindowClosed = true;
  frontEnd_.onLoadSkin = [&] {
    // Read during start-up, after Run has set the property on the QGuiApplication.
    quitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
  };
  // The skin still throws, so the exit code is still the skin-failure value.
  EXPECT_EQ(RunMain(), DLNAPlayerApp::kSkinLoadFailed);
  EXPECT_FALSE(quitOnLastWindowClosed) << "only the quit sequence ends the loop";
}

TEST_F(DLNAPlayerAppTest, SecondStartHandsOverWithoutStarting) {
  // The running instance's lock, held by another thread as another process would hold it.
  base::WaitableEvent held, done;
  std::thread owner([&] {
    platform::NamedLock lock(names_.instanceMutex);
    // The fixture's names are fresh, so a zero wait must acquire the lock.
    EXPECT_EQ(lock.Wait(base::TimeDelta(0)), LockWaitResult::kAcquired);
    held.Signal();
    // The lock is held until RunMain has returned, so Main's instance check finds it taken.
    done.Wait();
    lock.Release();
  });
  held.Wait();
  // The hand-over path returns 0 whether or not the message was delivered; delivery is only
  // traced.
  EXPECT_EQ(RunMain(), 0);
  EXPECT_TRUE(frontEnd_.calls.empty()) << "no crash handler, application, skin or window";
  done.Signal();
  owner.join();
}

}  // namespace
}  // namespace app
