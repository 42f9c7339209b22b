// UPnPServiceManager against the main-client stand-in (a real process, real sockets). The
// renderer service is a stand-in that needs no network, except in the last test, which starts the
// real renderer inside a private network namespace.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/thread.h"
#include "base/waitable_event.h"
#include "ipc/ipc_channel.h"
#include "ipc/ipc_message.h"
#include "platform/local_socket.h"
#include "tests/support/netns.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"
#include "tests/support/wait_until.h"
#include "upnp/upnp_render_control.h"
#include "upnp/upnp_render_delegate.h"
#include "upnp/upnp_render_player.h"
#include "upnp/upnp_render_service.h"
#include "upnp/link/upnp_service_manager.h"
#include "upnp/link/upnp_zemor_process_service.h"

namespace upnp {
namespace {

using namespace std::chrono_literals;
constexpr auto kWait = 10s;
// The pause endpoint's thread as the kernel names it (15 characters).
constexpr char kPauseThread[] = "UPnPZemorProces";

// The first thread of this process named `name`: its /proc status text, or "".
std::string ThreadStatus(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string taskName;
    std::getline(comm, taskName);
    if (taskName == name) {
      std::ifstream status(task.path() / "status");
      return std::string((std::istreambuf_iterator<char>(status)),
                         std::istreambuf_iterator<char>());
    }
  }
  return {};
}

// The thread's scheduler state ('S' while it sleeps), or 0 when there is no such thread.
char ThreadState(const std::string& name) {
  std::string status = ThreadStatus(name);
  size_t at = status.find("State:\t");
  return at == std::string::npos ? 0 : status[at + 7];
}

// The socket file at `path` as (inode, change time in ns): a new server makes a new one.
std::pair<ino_t, int64_t> SocketFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    return {0, 0};
  }
  return {st.st_ino, static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

// How often the thread gave up the processor (each wait it went into), or -1.
int64_t VoluntarySwitches(const std::string& name) {
  std::string status = ThreadStatus(name);
  size_t at = status.find("voluntary_ctxt_switches:");
  return at == std::string::npos ? -1 : std::atoll(status.c_str() + at + 24);
}

// A renderer service that starts nothing: the link's behaviour without the network.
class FakeControl : public UPnPRenderControl {
 public:
  FakeControl() : UPnPRenderControl(nullptr) {}
  void OnPlayStateChanged(bool paused) override { playState.push_back(paused); }
  void OnMuteChanged(bool mute) override { mutes.push_back(mute); }
  std::vector<bool> playState, mutes;
};

class FakeRenderService : public UPnPRenderService {
 public:
  bool Start() override {
    started_ = true;
    return true;
  }
  void Stop() override { started_ = false; }
  UPnPRenderControl* GetControl() override { return started_ ? &control_ : nullptr; }
  FakeControl control_;

 private:
  bool started_ = false;
};

class FakePlayer : public UPnPRenderPlayer {
 public:
  bool CanPlay() override { return true; }
  void SetUri(const std::string&, const std::string&) override { ++uris; }
  void Play() override {}
  void Pause() override {}
  void Stop() override {}
  void SetVolume(int) override {}
  void Seek(base::MediaTime) override {}
  void SetMute(bool) override {}
  bool IsPlaying() override { return false; }
  bool IsPaused() override { return false; }
  bool IsStopped() override { return true; }
  bool IsMute() override { return false; }
  base::MediaTime GetPosition() override { return 0; }
  int GetVolume() override { return 100; }
  base::MediaTime GetDuration() override { return 0; }
  std::atomic<int> uris{0};
};

// Records the state notifications and the thread they arrived on.
class StateRecorder : public UPnPStateObserver {
 public:
  explicit StateRecorder(base::TaskRunnerRef mainRunner) : mainRunner_(std::move(mainRunner)) {}
  void OnUPnPStateChanged(bool running) override {
    {
      std::scoped_lock lock(lock_);
      states_.push_back(running);
      onMainThread_ = onMainThread_ && mainRunner_->BelongsToCurrentThread();
    }
    cv_.notify_all();
  }
  bool WaitForCount(size_t n) {
    std::unique_lock lock(lock_);
    return cv_.wait_for(lock, kWait, [&] { return states_.size() >= n; });
  }
  std::vector<bool> states() {
    std::scoped_lock lock(lock_);
    return states_;
  }
  bool onMainThread() {
    std::scoped_lock lock(lock_);
    return onMainThread_;
  }

 private:
  base::TaskRunnerRef mainRunner_;
  std::mutex lock_;
  std::condition_variable cv_;
  std::vector<bool> states_;
  bool onMainThread_ = true;
};

class UPnPLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime_.IsValid());
    // Channel names are fixed: each test gets a runtime folder of its own.
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ASSERT_TRUE(main_.Start());
    recorder_ = std::make_unique<StateRecorder>(main_.task_runner());
  }
  void TearDown() override {
    OnMain([&] { manager_.reset(); });
    main_.Stop();
  }

  // Runs `f` on the "main" thread, where the manager lives, and waits for it.
  void OnMain(const std::function<void()>& f) {
    base::WaitableEvent done;
    main_.task_runner()->PostTask(FROM_HERE("UPnPLinkTest::OnMain"), [&] {
      f();
      done.Signal();
    });
    ASSERT_TRUE(done.TimedWait(base::TimeDelta(10000)));
  }

  // Creates and starts the manager with fake renderer services and the player set.
  void StartManager() {
    OnMain([&] {
      manager_ = std::make_unique<UPnPServiceManager>([this] {
        ++servicesMade_;
        return std::make_unique<FakeRenderService>();
      });
      manager_->AddStateObserver(recorder_.get());
      manager_->Start();
      manager_->SetPlayer(&player_);
    });
  }

  bool StartStub(test_support::Process& stub) {
    auto path = test_support::BinaryDir() / "bin" / "zemor_main_client_stub";
    if (!stub.Start({path.string()})) {
      ADD_FAILURE() << stub.Error();
      return false;
    }
    return stub.WaitForOutput("serving UPnPZemorChannel_Zemor2DLNA", kWait);
  }

  // A controller pushes a URI: the renderer's delegate is called on an action thread.
  void PushUri() {
    UPnPRenderDelegate* delegate = nullptr;
    OnMain([&] { delegate = manager_->GetRenderService()->GetDelegate(); });
    std::thread action([&] { delegate->SetUri("http://192.0.2.2/a.mp3", ""); });
    action.join();
  }

  test_support::ScopedTempDir runtime_{"zemor-link-test"};
  base::Thread main_{"main"};
  std::unique_ptr<StateRecorder> recorder_;
  std::unique_ptr<UPnPServiceManager> manager_;
  FakePlayer player_;
  int servicesMade_ = 0;  // Main thread.
};

TEST_F(UPnPLinkTest, StartAndStopFromTheMainClientReachTheMainLoopAndItsObservers) {
  StartManager();
  ASSERT_TRUE(recorder_->WaitForCount(1));  // Start() started the renderer.

  test_support::Process stub;
  ASSERT_TRUE(StartStub(stub));
  ASSERT_TRUE(stub.WaitForOutput("connected to UPnPZemorChannel_DLNA2Zemor", kWait));

  ASSERT_TRUE(stub.Signal(SIGUSR2));  // stop
  ASSERT_TRUE(recorder_->WaitForCount(2));
  OnMain([&] { EXPECT_EQ(manager_->GetRenderService(), nullptr); });

  // A second stop finds no renderer: nothing happens. The start after it (same channel, so it
  // arrives later) shows that the stop was handled without a notification.
  ASSERT_TRUE(stub.WaitForOutput("sent stop", kWait));
  ASSERT_TRUE(stub.Signal(SIGUSR2));
  ASSERT_TRUE(stub.WaitForOutput("sent stop (0x69000a)\nsent stop", kWait));
  ASSERT_TRUE(stub.Signal(SIGUSR1));  // start
  ASSERT_TRUE(recorder_->WaitForCount(3));
  ASSERT_TRUE(stub.WaitForOutput("sent start", kWait));
  ASSERT_TRUE(stub.Signal(SIGUSR1));  // start while running: observers told again
  ASSERT_TRUE(recorder_->WaitForCount(4));
  EXPECT_EQ(recorder_->states(), (std::vector<bool>{true, false, true, true}));
  EXPECT_TRUE(recorder_->onMainThread());
  OnMain([&] { EXPECT_EQ(servicesMade_, 2) << "one renderer per start after a stop"; });

  // The renderer made by the main client's start still plays through the player.
  PushUri();
  EXPECT_EQ(player_.uris, 1);

  // Player state reaches the current renderer's control.
  OnMain([&] {
    manager_->SetPlayState(true);
    manager_->SetMute(true);
    auto* control = static_cast<FakeControl*>(manager_->GetRenderService()->GetControl());
    EXPECT_EQ(control->playState, std::vector<bool>{true});
    EXPECT_EQ(control->mutes, std::vector<bool>{true});
  });
}

TEST_F(UPnPLinkTest, OtherMessageTypesAreNotHandled) {
  StartManager();
  ASSERT_TRUE(recorder_->WaitForCount(1));
  // A client of our own sends 0x690009, then stop: only the stop has an effect.
  base::Thread client("client");
  ASSERT_TRUE(client.Start());
  struct NullListener : ipc::Listener {
    bool OnMessageReceived(const ipc::Message&) override { return false; }
  } listener;
  std::unique_ptr<ipc::Channel> channel;
  base::WaitableEvent sent;
  client.task_runner()->PostTask(FROM_HERE("Test::Send"), [&] {
    channel = std::make_unique<ipc::Channel>("UPnPZemorChannel_DLNA2Zemor",
                                             ipc::Channel::Mode::kClient, &listener);
    // The host starts serving on its own thread: retry (bounded) until it does.
    EXPECT_TRUE(test_support::WaitUntil(
        [&] {
          if (channel->Connect()) {
            return true;
          }
          channel = std::make_unique<ipc::Channel>("UPnPZemorChannel_DLNA2Zemor",
                                                   ipc::Channel::Mode::kClient, &listener);
          return false;
        },
        kWait, "the host to serve", 20ms));
    channel->Send(ipc::Message(ipc::kRoutingControl, 0x690009, ipc::Priority::kNormal));
    channel->Send(ipc::Message(ipc::kRoutingControl, 0x69000a, ipc::Priority::kNormal));
    sent.Signal();
  });
  ASSERT_TRUE(sent.TimedWait(base::TimeDelta(10000)));
  ASSERT_TRUE(recorder_->WaitForCount(2));
  EXPECT_EQ(recorder_->states(), (std::vector<bool>{true, false}));
  client.task_runner()->PostTask(FROM_HERE("Test::Close"), [&] { channel.reset(); });
  client.Stop();
}

TEST_F(UPnPLinkTest, EachPushedUriAsksTheMainClientToPause) {
  StartManager();
  // No main client yet: the request fails quietly and is not kept. The endpoint's thread has
  // handled it once that thread has woken up and gone back to sleep.
  const int64_t switches = VoluntarySwitches(kPauseThread);
  ASSERT_GE(switches, 0) << "no thread named " << kPauseThread;
  PushUri();
  ASSERT_TRUE(test_support::WaitUntil(
      [&] {
        return VoluntarySwitches(kPauseThread) > switches && ThreadState(kPauseThread) == 'S';
      },
      kWait, "the pause endpoint to handle the request"));

  test_support::Process stub;
  ASSERT_TRUE(StartStub(stub));
  const std::string pausePath = ipc::Channel::SocketPath("UPnPZemorChannel_Zemor2DLNA").string();
  const std::pair<ino_t, int64_t> firstServer = SocketFile(pausePath);
  ASSERT_NE(firstServer.first, 0u);
  for (int i = 0; i < 3; ++i) {  // Three pushes within a second.
    PushUri();
  }
  ASSERT_TRUE(stub.WaitForOutput("pause request 3 at", kWait));
  // The channel is closed a second after the requests; a later push connects again.
  ASSERT_TRUE(stub.WaitForOutput("renderer left UPnPZemorChannel_Zemor2DLNA", kWait));
  // The stand-in serves again 50 ms after a peer left: a new socket file appears at the name.
  ASSERT_TRUE(test_support::WaitUntil([&] { return SocketFile(pausePath) != firstServer; }, kWait,
                                      "the stand-in to serve again"));
  PushUri();
  ASSERT_TRUE(stub.WaitForOutput("pause request 4 at", kWait));
  EXPECT_EQ(stub.Stdout().find("pause request 5"), std::string::npos) << stub.Stdout();
  EXPECT_EQ(player_.uris, 5);
}

TEST_F(UPnPLinkTest, KilledMainClientIsReconnected) {
  StartManager();
  test_support::Process first;
  ASSERT_TRUE(StartStub(first));
  ASSERT_TRUE(first.WaitForOutput("connected to UPnPZemorChannel_DLNA2Zemor", kWait));
  PushUri();
  ASSERT_TRUE(first.WaitForOutput("pause request 1 at", kWait));
  // Killed while the pause channel is open: both endpoints see the error.
  first.Kill();

  test_support::Process second;
  ASSERT_TRUE(StartStub(second));
  // The pause endpoint reconnects by itself (every 50 ms until it can) ...
  EXPECT_TRUE(second.WaitForOutput("connected to UPnPZemorChannel_Zemor2DLNA", kWait))
      << second.Stdout();
  // ... and the host serves again, so start and stop work with the new main client.
  ASSERT_TRUE(second.WaitForOutput("connected to UPnPZemorChannel_DLNA2Zemor", kWait));
  ASSERT_TRUE(second.Signal(SIGUSR2));
  ASSERT_TRUE(recorder_->WaitForCount(2));
  EXPECT_EQ(recorder_->states(), (std::vector<bool>{true, false}));
}

TEST_F(UPnPLinkTest, BadFrameClosesTheChannelHarmlessly) {
  StartManager();
  auto path = ipc::Channel::SocketPath("UPnPZemorChannel_DLNA2Zemor");
  int fd = -1;
  ASSERT_TRUE(test_support::WaitUntil(
      [&] {
        fd = platform::ConnectLocal(path);
        return fd >= 0;
      },
      kWait, "the host to serve"));
  std::string bytes = ipc::Message::Hello(getpid()).Serialize() + std::string(16, '\xff');
  auto deadline = std::chrono::steady_clock::now() + kWait;
  ASSERT_TRUE(platform::WriteAll(fd, bytes.data(), bytes.size(), deadline));
  char c;
  int received = 0;
  while (received <= 20 && platform::ReadAll(fd, &c, 1, deadline)) {
    ++received;
  }
  EXPECT_LE(received, 20) << "the host hung up";
  close(fd);

  // The renderer is untouched and the host serves again.
  test_support::Process stub;
  ASSERT_TRUE(StartStub(stub));
  ASSERT_TRUE(stub.WaitForOutput("connected to UPnPZemorChannel_DLNA2Zemor", kWait));
  ASSERT_TRUE(stub.Signal(SIGUSR2));
  ASSERT_TRUE(recorder_->WaitForCount(2));
  EXPECT_EQ(recorder_->states(), (std::vector<bool>{true, false}));
}

// The real renderer, started and stopped by the main client, inside a network namespace.
TEST_F(UPnPLinkTest, MainClientStartsAndStopsTheRealRenderer) {
  ZEMOR_SKIP_IF_NO_NETNS();
  test_support::NetnsPair net;
  ASSERT_TRUE(net.Up()) << net.Error();
  bool entered = false;
  OnMain([&] { entered = test_support::EnterNetns(net.RendererNs()); });
  ASSERT_TRUE(entered);
  OnMain([&] {
    manager_ = std::make_unique<UPnPServiceManager>();
    manager_->AddStateObserver(recorder_.get());
    manager_->Start();
    manager_->SetPlayer(&player_);
  });
  ASSERT_TRUE(recorder_->WaitForCount(1));
  OnMain([&] { ASSERT_NE(manager_->GetRenderService()->GetRender(), nullptr); });

  test_support::Process stub;
  ASSERT_TRUE(StartStub(stub));
  ASSERT_TRUE(stub.WaitForOutput("connected to UPnPZemorChannel_DLNA2Zemor", kWait));
  ASSERT_TRUE(stub.Signal(SIGUSR2));
  ASSERT_TRUE(recorder_->WaitForCount(2));
  ASSERT_TRUE(stub.WaitForOutput("sent stop", kWait));
  ASSERT_TRUE(stub.Signal(SIGUSR1));
  ASSERT_TRUE(recorder_->WaitForCount(3));
  EXPECT_EQ(recorder_->states(), (std::vector<bool>{true, false, true}));
  OnMain([&] {
    ASSERT_NE(manager_->GetRenderService(), nullptr);
    EXPECT_NE(manager_->GetRenderService()->GetRender(), nullptr);
    manager_.reset();
  });
}

}  // namespace
}  // namespace upnp
