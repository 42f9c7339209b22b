/*
 * Exercises Channel and ReopeningChannel end to end over real local sockets inside a fresh runtime
 * folder per test. Each test gives its channels to Owner threads, which create, use and destroy
 * them on a single thread as a Channel requires. RecordingListener collects the callbacks under a
 * lock, so the test thread can wait for them, bounded by kWait. Several tests speak the wire
 * format directly through the platform socket helpers to send frames that a Channel would never
 * produce. ChannelTest points XDG_RUNTIME_DIR at a new temporary folder before each test and
 * removes the folder afterwards.
 */
#include "ipc/ipc_channel.h"

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "base/thread.h"
#include "base/waitable_event.h"
#include "ipc/reopening_channel.h"
#include "platform/local_socket.h"

namespace ipc {
namespace {

using base::TimeDelta;
// Bound for every wait on a listener; a condition still false when it runs out makes WaitFor()
// return false, so the assertion fails instead of hanging.
constexpr auto kWait = std::chrono::seconds(5);

// Records message types, the last peer pid and the error count as they arrive from channel
// threads; each getter copies under the lock, so the test thread reads a consistent value.
class RecordingListener : public Listener {
 public:
  bool OnMessageReceived(const Message& message) override {
    Record([&] { types_.push_back(message.type()); });
    // Every message counts as handled; no test here depends on the answer.
    return true;
  }
  void OnChannelConnected(int32_t peerPid) override {
    Record([&] { peerPid_ = peerPid; });
  }
  void OnChannelError() override {
    Record([&] { ++errors_; });
  }

  // Waits (bounded) until `pred` holds under the lock.
  bool WaitFor(const std::function<bool()>& pred) {
    // The mutex is recursive because `pred` usually calls the getters, which lock lock_ again
    // while wait_for() already holds it; a plain mutex would deadlock there.
    std::unique_lock lock(lock_);
    // With a predicate, wait_for() checks `pred` before sleeping and after each wakeup, so a
    // notify that fired before the wait began is not lost.
    return cv_.wait_for(lock, kWait, pred);
  }
  bool WaitForTypes(size_t n) {
    return WaitFor([&] { return types_.size() >= n; });
  }
  std::vector<uint32_t> types() {
    std::scoped_lock lock(lock_);
    return types_;
  }
  int32_t peerPid() {
    std::scoped_lock lock(lock_);
    return peerPid_;
  }
  int errors() {
    std::scoped_lock lock(lock_);
    return errors_;
  }

 private:
  // Every change goes through here, so each one wakes any WaitFor(); notifying after the lock is
  // released lets woken waiters take it at once.
  void Record(const std::function<void()>& f) {
    {
      std::scoped_lock lock(lock_);
      f();
    }
    cv_.notify_all();
  }
  std::recursive_mutex lock_;
  // condition_variable_any is needed because std::condition_variable only waits on a
  // std::unique_lock<std::mutex>, not on a recursive mutex.
  std::condition_variable_any cv_;
  std::vector<uint32_t> types_;
  // 0 means no hello has arrived yet; the tests compare against it.
  int32_t peerPid_ = 0;
  int errors_ = 0;
};

// A thread that owns channels, as an endpoint thread does.
class Owner {
 public:
  explicit Owner(const char* name) : thread_(name) { thread_.Start(); }
  // Destroys the channels on the owner thread before stopping it, because each Channel must be
  // used and closed on the thread that created it.
  ~Owner() {
    Run([&] { channels_.clear(); });
    thread_.Stop();
  }
  // Runs `f` on the owner thread and waits for it.
  void Run(const std::function<void()>& f) {
    base::WaitableEvent done;
    // Capturing by reference relies on Run() waiting for the task to finish before `f` and `done`
    // go out of scope.
    thread_.task_runner()->PostTask(FROM_HERE("Owner::Run"), [&] {
      f();
      done.Signal();
    });
    // In a void function, ASSERT_TRUE only returns from Run(); the failure is still recorded
    // against the calling test.
    ASSERT_TRUE(done.TimedWait(TimeDelta(5000)));
  }
  // Makes a channel on the owner thread; answers Connect()'s result.
  bool Open(const std::string& id,
            Channel::Mode mode,
            Listener* listener,
            Channel** out = nullptr) {
    bool ok = false;
    Run([&] {
      // Created inside the task, so the channel's thread checker and task runner bind to the owner
      // thread rather than to the test thread.
      channels_.push_back(std::make_unique<Channel>(id, mode, listener));
      ok = channels_.back()->Connect();
      // The pointer is handed out even when Connect() failed; `channels_` keeps ownership until
      // the Owner is destroyed.
      if (out) {
        *out = channels_.back().get();
      }
    });
    return ok;
  }
  void Send(Channel* channel, uint32_t type) {
    // An empty payload on the control route; only the type identifies the message in these tests.
    Run([&] { channel->Send(Message(kRoutingControl, type, Priority::kNormal)); });
  }
  void Close(Channel* channel) {
    Run([&] { channel->Close(); });
  }

 private:
  base::Thread thread_;
  std::vector<std::unique_ptr<Channel>> channels_;
};

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() replaces the trailing XXXXXX in place, so `dir` must be a writable array, not a
    // string literal.
    char dir[] = "/tmp/zemor-ipc-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    runtime_ = dir;
    // Overwrites the variable for the whole process; the test below that checks SocketPath()
    // expects the socket under this folder.
    setenv("XDG_RUNTIME_DIR", dir, 1);
  }
  void TearDown() override { std::filesystem::remove_all(runtime_); }

  std::filesystem::path runtime_;
  const std::string id_ = "TestChannel";
};

TEST_F(ChannelTest, HandshakeThenMessagesInOrderBothWays) {
  // Listeners outlive the threads that call them.
  RecordingListener server, client;
  // Separate owner threads stand in for two processes, but both ends share this process's pid.
  Owner serverThread("server"), clientThread("client");
  Channel* serverChannel = nullptr;
  Channel* clientChannel = nullptr;
  ASSERT_TRUE(serverThread.Open(id_, Channel::Mode::kServer, &server, &serverChannel));

  struct stat st {};
  ASSERT_EQ(stat(Channel::SocketPath(id_).c_str(), &st), 0);
  EXPECT_EQ(Channel::SocketPath(id_), runtime_ / "chrome.TestChannel");
  // The mask keeps only the permission bits and drops the file-type bits.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Sent before anyone is there: it waits for the client.
  serverThread.Send(serverChannel, 0x690001);
  ASSERT_TRUE(clientThread.Open(id_, Channel::Mode::kClient, &client, &clientChannel));
  // The types are deliberately not in sorted order, so matching them in send order shows FIFO
  // delivery.
  for (uint32_t type : {0x690008u, 0x69000au, 0x690009u}) {
    clientThread.Send(clientChannel, type);
  }
  ASSERT_TRUE(server.WaitForTypes(3));
  EXPECT_EQ(server.types(), (std::vector<uint32_t>{0x690008, 0x69000a, 0x690009}));
  ASSERT_TRUE(client.WaitForTypes(1));
  EXPECT_EQ(client.types(), std::vector<uint32_t>{0x690001});
  // Both ends run in this process, so each side's hello carries getpid().
  EXPECT_TRUE(server.WaitFor([&] { return server.peerPid() == getpid(); }));
  EXPECT_TRUE(client.WaitFor([&] { return client.peerPid() == getpid(); }));

  // Close() removes the socket file before it returns; the client sees the peer leave as one
  // error, while the closing side gets no listener call.
  serverThread.Close(serverChannel);
  EXPECT_FALSE(std::filesystem::exists(Channel::SocketPath(id_)));
  EXPECT_TRUE(client.WaitFor([&] { return client.errors() == 1; })) << "peer gone";
  EXPECT_EQ(server.errors(), 0) << "closing raises nothing locally";
}

TEST_F(ChannelTest, ClientWithoutServerFailsAtOnce) {
  // Listeners outlive the threads that call them.
  RecordingListener client;
  Owner clientThread("client");
  // A client Connect() neither waits nor retries, so with no socket file it fails at once and
  // reports only through its return value.
  EXPECT_FALSE(clientThread.Open(id_, Channel::Mode::kClient, &client));
  EXPECT_EQ(client.errors(), 0);
}

TEST_F(ChannelTest, ServerNeverStealsALiveNameButReplacesAStaleOne) {
  // A socket file whose server has gone.
  ASSERT_TRUE(platform::EnsurePrivateFolder(runtime_));
  // Binding and then closing the listening fd leaves a socket file behind with nobody accepting on
  // it.
  int stale = platform::ListenLocal(Channel::SocketPath(id_));
  ASSERT_GE(stale, 0);
  close(stale);

  // Listeners outlive the threads that call them.
  RecordingListener a, b, client;
  Owner first("first"), second("second"), clientThread("client");
  // The first server must find the file dead and take the name over.
  ASSERT_TRUE(first.Open(id_, Channel::Mode::kServer, &a));
  // The second server finds a live listener, fails Connect() and leaves the socket file in place.
  EXPECT_FALSE(second.Open(id_, Channel::Mode::kServer, &b));

  // The probe did not disturb the live server.
  Channel* clientChannel = nullptr;
  // A message reaching the first server shows its socket file was neither removed nor replaced by
  // the probe.
  ASSERT_TRUE(clientThread.Open(id_, Channel::Mode::kClient, &client, &clientChannel));
  clientThread.Send(clientChannel, 0x690008);
  ASSERT_TRUE(a.WaitForTypes(1));
  EXPECT_EQ(a.errors(), 0);
  // A failed Connect() raises no OnChannelError().
  EXPECT_EQ(b.errors(), 0);
}

TEST_F(ChannelTest, BadFrameClosesTheChannelWithOneError) {
  // Listeners outlive the threads that call them.
  RecordingListener server;
  Owner serverThread("server");
  Channel* serverChannel = nullptr;
  ASSERT_TRUE(serverThread.Open(id_, Channel::Mode::kServer, &server, &serverChannel));
  int fd = platform::ConnectLocal(Channel::SocketPath(id_));
  ASSERT_GE(fd, 0);
  // A valid hello from pid 1 and one ordinary message, followed by a header whose payload size is
  // above kMaximumPayloadSize.
  std::string bytes = Message::Hello(1).Serialize() +
                      Message(kRoutingControl, 0x690008, Priority::kNormal).Serialize();
  std::string garbage(kHeaderSize, '\xff');  // Payload size 4 GiB - 1.
  bytes += garbage;
  auto deadline = std::chrono::steady_clock::now() + kWait;
  ASSERT_TRUE(platform::WriteAll(fd, bytes.data(), bytes.size(), deadline));
  // The oversized header fails the channel as soon as the header arrives, without waiting for a
  // payload that never comes.
  ASSERT_TRUE(server.WaitFor([&] { return server.errors() == 1; }));
  EXPECT_EQ(server.types(), std::vector<uint32_t>{0x690008}) << "what came before still counts";
  // At most the server's hello arrives (20 bytes), then the server hangs up.
  char c;
  int received = 0;
  // 20 is the server's hello: a 16-byte header plus one 4-byte pid item. The `<= 20` bound lets a
  // 21st byte be counted, so anything sent beyond the hello fails the check below.
  while (received <= 20 && platform::ReadAll(fd, &c, 1, deadline)) {
    ++received;
  }
  EXPECT_LE(received, 20);
  close(fd);
  bool sent = true;
  // `sent` starts true, so the check can only pass if Send() actually answered false on the failed
  // channel.
  serverThread.Run(
      [&] { sent = serverChannel->Send(Message(kRoutingControl, 1, Priority::kLow)); });
  EXPECT_FALSE(sent);
}

TEST_F(ChannelTest, HelloWithoutPidIsAnError) {
  // Listeners outlive the threads that call them.
  RecordingListener server;
  Owner serverThread("server");
  ASSERT_TRUE(serverThread.Open(id_, Channel::Mode::kServer, &server));
  int fd = platform::ConnectLocal(Channel::SocketPath(id_));
  ASSERT_GE(fd, 0);
  // A hello header with an empty payload, so the pid item is missing.
  std::string bytes = Message(kRoutingNone, kHelloMessageType, Priority::kNormal).Serialize();
  ASSERT_TRUE(
      platform::WriteAll(fd, bytes.data(), bytes.size(), std::chrono::steady_clock::now() + kWait));
  EXPECT_TRUE(server.WaitFor([&] { return server.errors() == 1; }));
  // The connected callback must not fire without a readable pid.
  EXPECT_EQ(server.peerPid(), 0);
  close(fd);
}

TEST_F(ChannelTest, PeerOfAnotherUserIsRefused) {
  // Only root can switch the child to another user id.
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to act as another user";
  }
  // Listeners outlive the threads that call them.
  RecordingListener server;
  Owner serverThread("server");
  ASSERT_TRUE(serverThread.Open(id_, Channel::Mode::kServer, &server));
  // Open the way for the other user, so that only the credential check stands in between.
  chmod(runtime_.c_str(), 0755);
  chmod(Channel::SocketPath(id_).c_str(), 0666);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // setgid() has to come before setuid(); once the uid is dropped, the process can no longer
    // change its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) {
      // Each exit code names a step: 2 for dropping the ids, 3 for connecting, 1 for a server that
      // answered.
      _exit(2);
    }
    int fd = platform::ConnectLocal(Channel::SocketPath(id_));
    if (fd < 0) {
      _exit(3);
    }
    std::string hello = Message::Hello(getpid()).Serialize();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    platform::WriteAll(fd, hello.data(), hello.size(), deadline);
    char header[kHeaderSize];
    // The server's hello never comes: the connection is closed.
    _exit(platform::ReadAll(fd, header, sizeof(header), deadline) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Exit 0 means ReadAll() failed: the server closed the connection without sending its hello.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The refused peer raises neither a connected callback nor an error on the server.
  EXPECT_EQ(server.peerPid(), 0);
  EXPECT_EQ(server.errors(), 0);
}

// Waits until the tasks already queued on `channel`'s thread have run.
bool Drain(ReopeningChannel& channel) {
  base::WaitableEvent done;
  // A task posted now runs after those already queued, so its signal marks them done; delayed
  // tasks that are not yet due are not waited for.
  channel.task_runner()->PostTask(FROM_HERE("Drain"), [&] { done.Signal(); });
  return done.TimedWait(TimeDelta(5000));
}

TEST_F(ChannelTest, ReopeningChannelServesAgainAfterAnError) {
  // Listeners outlive the threads that call them.
  RecordingListener listener, client;
  ReopeningChannel server("reopening", id_, Channel::Mode::kServer, &listener);
  Owner clientThread("client");
  // Start() only posts Connect() to the channel's thread, so the Drain() below ensures the socket
  // exists before the raw client dials.
  ASSERT_TRUE(server.Start());
  ASSERT_TRUE(Drain(server));
  int fd = platform::ConnectLocal(Channel::SocketPath(id_));
  ASSERT_GE(fd, 0);
  // A valid hello followed at once by a header whose payload size is too large.
  std::string bytes = Message::Hello(1).Serialize() + std::string(kHeaderSize, '\xff');
  ASSERT_TRUE(
      platform::WriteAll(fd, bytes.data(), bytes.size(), std::chrono::steady_clock::now() + kWait));
  ASSERT_TRUE(listener.WaitFor([&] { return listener.errors() == 1; }));
  close(fd);

  // The reopen was queued before the listener heard of the error.
  ASSERT_TRUE(Drain(server));
  Channel* clientChannel = nullptr;
  ASSERT_TRUE(clientThread.Open(id_, Channel::Mode::kClient, &client, &clientChannel));
  clientThread.Send(clientChannel, 0x690008);
  ASSERT_TRUE(listener.WaitForTypes(1));
  EXPECT_EQ(listener.types(), std::vector<uint32_t>{0x690008});
}

// A client that the server turns away (it already serves someone) dials again only after the
// reopen pause, not in a tight loop.
TEST_F(ChannelTest, ReopeningClientPausesWhenTheServerIsTaken) {
  // Stamps each error time, so the test can measure the gap between reconnect attempts.
  class ErrorTimes : public RecordingListener {
   public:
    void OnChannelError() override {
      {
        std::scoped_lock lock(timesLock_);
        // Stamped before the base class notifies, so a waiter woken by the fourth error already
        // finds four times.
        times_.push_back(std::chrono::steady_clock::now());
      }
      RecordingListener::OnChannelError();
    }
    std::vector<std::chrono::steady_clock::time_point> times() {
      std::scoped_lock lock(timesLock_);
      return times_;
    }

   private:
    std::mutex timesLock_;
    std::vector<std::chrono::steady_clock::time_point> times_;
  };
  RecordingListener server, first;
  ErrorTimes second;
  Owner owner("owner");
  ASSERT_TRUE(owner.Open(id_, Channel::Mode::kServer, &server));
  ASSERT_TRUE(owner.Open(id_, Channel::Mode::kClient, &first));
  // Waiting for the first client's pid ensures the server is busy before the reopening client
  // arrives.
  ASSERT_TRUE(server.WaitFor([&] { return server.peerPid() != 0; }));

  // Each of its attempts ends in an error before any hello arrives, so peerSeen_ stays false and
  // every reopen waits kReopenDelay.
  ReopeningChannel turnedAway("turned-away", id_, Channel::Mode::kClient, &second);
  ASSERT_TRUE(turnedAway.Start());
  // Four errors give three gaps to check.
  ASSERT_TRUE(second.WaitFor([&] { return second.errors() >= 4; }));
  turnedAway.Stop();
  std::vector<std::chrono::steady_clock::time_point> times = second.times();
  for (size_t i = 1; i < times.size(); ++i) {
    // The small slack allows the recorded stamps to fall slightly inside the scheduled delay.
    EXPECT_GE(times[i] - times[i - 1], ReopeningChannel::kReopenDelay - base::TimeDelta(5))
        << "attempt " << i;
  }
  EXPECT_EQ(server.errors(), 0) << "the server keeps serving its first client";
}

}  // namespace
}  // namespace ipc
