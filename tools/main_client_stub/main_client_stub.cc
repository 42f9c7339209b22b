// zemor_main_client_stub: stands in for the main client at the other end of the renderer's two
// channels, for tests and for trying the renderer by hand.
//
//   - serves "UPnPZemorChannel_Zemor2DLNA" and logs every pause request with its time;
//   - connects to "UPnPZemorChannel_DLNA2Zemor" (retrying every 100 ms while the renderer is not
//     there) and sends start (0x690008) or stop (0x69000a) on command.
//
// Commands, one per line on standard input: "start", "stop", "send <type in hex>", "quit".
// SIGUSR1 sends start and SIGUSR2 stop (for scripts without a terminal); SIGINT/SIGTERM quit.
// Options: --start-when-connected (send start once, as soon as the renderer answers).
// Every event is one line on standard output.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <fmt/printf.h>

#include "base/thread.h"
#include "base/waitable_event.h"
#include "ipc/ipc_channel.h"
#include "ipc/ipc_listener.h"
#include "ipc/ipc_message.h"

namespace {

// The renderer connects here as a client and the stub is the server, so the stub serves the
// channel again each time the renderer leaves.
constexpr char kPauseChannel[] = "UPnPZemorChannel_Zemor2DLNA";
// The renderer serves this one and the stub is its client, so the stub must retry until the
// renderer has created it.
constexpr char kControlChannel[] = "UPnPZemorChannel_DLNA2Zemor";
// Name turns only start and stop into words; any other type, including one sent with "send", is
// logged as "message".
constexpr uint32_t kStartMessage = 0x690008;
constexpr uint32_t kStopMessage = 0x69000a;
constexpr uint32_t kPauseMessage = 0x69000c;
// Both delays are in milliseconds, as the 100 ms retry shows. The stub re-serves 50 ms after the
// renderer leaves, and retries after twenty times that, 1000 ms, when serving itself fails.
constexpr base::TimeDelta kReserveDelay{50};
constexpr base::TimeDelta kReconnectDelay{100};

// Flushes after each line, so a script reading a pipe sees each event as it happens. The static
// mutex keeps lines from the I/O thread and from main from interleaving.
void Log(const std::string& line) {
  static std::mutex lock;
  std::scoped_lock guard(lock);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// "HH:MM:SS.mmm (monotonic N ms)": wall clock for people, monotonic for comparisons.
std::string Now() {
  timespec wall{}, mono{};
  clock_gettime(CLOCK_REALTIME, &wall);
  clock_gettime(CLOCK_MONOTONIC, &mono);
  tm local{};
  localtime_r(&wall.tv_sec, &local);
  // Example: tv_sec 12 and tv_nsec 345678901 give 12345 ms. The millisecond part is truncated, not
  // rounded.
  long long monoMs = static_cast<long long>(mono.tv_sec) * 1000 + mono.tv_nsec / 1000000;
  return fmt::sprintf("%02d:%02d:%02d.%03d (monotonic %lld ms)", local.tm_hour, local.tm_min,
                      local.tm_sec, static_cast<int>(wall.tv_nsec / 1000000), monoMs);
}

// Owns both channels; lives on the stub's I/O thread.
class Stub {
 public:
  // Every retry is posted to this runner, so all channel work stays on the one thread the Stub
  // lives on.
  Stub(base::TaskRunnerRef runner, bool startWhenConnected)
      : runner_(std::move(runner)), startWhenConnected_(startWhenConnected) {}

  // Must run on the stub's thread. The two channels start independently, so the renderer may come
  // up before or after the stub.
  void Begin() {
    ServePauseChannel();
    ConnectControlChannel();
  }
  // Setting ended_ first makes any retry already posted return without creating a channel. The
  // channels are then destroyed on their own thread.
  void End() {
    ended_ = true;
    pauseServer_.reset();
    control_.reset();
  }

  // Drops the message rather than queueing it. Between a Connect that succeeds and
  // OnChannelConnected, control_ exists but controlReady_ is still false.
  void SendControl(uint32_t type) {
    if (!control_ || !controlReady_) {
      Log(fmt::sprintf("not connected to %s: 0x%x dropped", kControlChannel, type));
      return;
    }
    control_->Send(ipc::Message(ipc::kRoutingControl, type, ipc::Priority::kNormal));
    Log(fmt::sprintf("sent %s (0x%x)", Name(type), type));
  }

 private:
  static const char* Name(uint32_t type) {
    return type == kStartMessage ? "start" : type == kStopMessage ? "stop" : "message";
  }

  class PauseListener : public ipc::Listener {
   public:
    explicit PauseListener(Stub* stub) : stub_(stub) {}
    // Pauses are numbered from 1 across reconnections, because pauseCount_ belongs to the Stub,
    // not to a channel.
    bool OnMessageReceived(const ipc::Message& message) override {
      if (message.type() == kPauseMessage) {
        Log(fmt::sprintf("pause request %d at %s", ++stub_->pauseCount_, Now()));
        return true;
      }
      Log(fmt::sprintf("unexpected message 0x%x on %s", message.type(), kPauseChannel));
      return false;
    }
    void OnChannelConnected(int32_t pid) override {
      Log(fmt::sprintf("renderer %d connected to %s", pid, kPauseChannel));
    }
    void OnChannelError() override {
      Log(fmt::sprintf("renderer left %s", kPauseChannel));
      // Re-serving is posted rather than done here, so the failed channel is not replaced from
      // inside its own callback.
      stub_->runner_->PostDelayedTask(
          FROM_HERE("Stub::ServePauseChannel"), [stub = stub_] { stub->ServePauseChannel(); },
          kReserveDelay);
    }

   private:
    Stub* const stub_;
  };

  class ControlListener : public ipc::Listener {
   public:
    explicit ControlListener(Stub* stub) : stub_(stub) {}
    bool OnMessageReceived(const ipc::Message& message) override {
      Log(fmt::sprintf("unexpected message 0x%x on %s", message.type(), kControlChannel));
      return false;
    }
    // controlReady_ is set before the start is sent, so SendControl accepts it. The flag is
    // cleared first, so a reconnect never sends start again.
    void OnChannelConnected(int32_t pid) override {
      stub_->controlReady_ = true;
      Log(fmt::sprintf("connected to %s (renderer %d)", kControlChannel, pid));
      if (stub_->startWhenConnected_) {
        stub_->startWhenConnected_ = false;
        stub_->SendControl(kStartMessage);
      }
    }
    void OnChannelError() override {
      // Cleared first, so commands that arrive before the reconnect are logged and dropped.
      stub_->controlReady_ = false;
      Log(fmt::sprintf("lost %s", kControlChannel));
      stub_->ScheduleControlConnect();
    }

   private:
    Stub* const stub_;
  };

  // Assigning pauseServer_ destroys any previous channel. serving_ makes the "serving" line appear
  // only the first time the channel is served, not at every re-serve.
  void ServePauseChannel() {
    if (ended_) {
      return;
    }
    pauseServer_ =
        std::make_unique<ipc::Channel>(kPauseChannel, ipc::Channel::Mode::kServer, &pauseListener_);
    if (pauseServer_->Connect()) {
      if (!serving_) {
        Log(fmt::sprintf("serving %s", kPauseChannel));
        serving_ = true;
      }
    } else {
      Log(fmt::sprintf("cannot serve %s yet", kPauseChannel));
      runner_->PostDelayedTask(
          FROM_HERE("Stub::ServePauseChannel"), [this] { ServePauseChannel(); },
          kReserveDelay * 20);
    }
  }

  void ConnectControlChannel() {
    if (ended_) {
      return;
    }
    control_ = std::make_unique<ipc::Channel>(kControlChannel, ipc::Channel::Mode::kClient,
                                              &controlListener_);
    // A failed Connect drops the channel at once, so SendControl sees none. The attempt repeats
    // every 100 ms until the renderer serves the channel.
    if (!control_->Connect()) {
      control_.reset();
      ScheduleControlConnect();
    }
  }

  void ScheduleControlConnect() {
    runner_->PostDelayedTask(
        FROM_HERE("Stub::ConnectControlChannel"), [this] { ConnectControlChannel(); },
        kReconnectDelay);
  }

  base::TaskRunnerRef runner_;
  bool startWhenConnected_;
  // The listeners hold a raw Stub pointer. They are members, so they never outlive it.
  PauseListener pauseListener_{this};
  ControlListener controlListener_{this};
  std::unique_ptr<ipc::Channel> pauseServer_;
  std::unique_ptr<ipc::Channel> control_;
  bool controlReady_ = false;
  bool serving_ = false;
  bool ended_ = false;
  int pauseCount_ = 0;
};

// Runs `f` on the stub thread and waits for it.
template <class F>
void RunOn(base::Thread& thread, F f) {
  // Blocks main for up to 10 s while the stub thread runs f. This keeps commands in order, and
  // main never touches Stub state itself.
  base::WaitableEvent done;
  thread.task_runner()->PostTask(FROM_HERE("main_client_stub::RunOn"), [&] {
    f();
    done.Signal();
  });
  done.TimedWait(base::TimeDelta(10000));
}

}  // namespace

int main(int argc, char** argv) {
  bool startWhenConnected = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--start-when-connected") == 0) {
      startWhenConnected = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--start-when-connected]\n"
                   "commands on stdin: start, stop, send <hex type>, quit; "
                   "SIGUSR1 = start, SIGUSR2 = stop\n",
                   argv[0]);
      return 2;
    }
  }

  // Signals are taken through a descriptor, so block them before any thread exists.
  sigset_t signals;
  sigemptyset(&signals);
  for (int sig : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) {
    sigaddset(&signals, sig);
  }
  // The thread started below inherits this mask, so none of these signals is delivered to any
  // thread; they arrive only through signalFd.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

  base::Thread thread("stub");
  if (!thread.Start()) {
    return 1;
  }
  auto stub = std::make_unique<Stub>(thread.task_runner(), startWhenConnected);
  RunOn(thread, [&] { stub->Begin(); });

  bool stdinOpen = true;
  std::string pending;
  for (bool running = true; running;) {
    // poll skips an entry with a negative descriptor, so after standard input ends only signals
    // wake the loop.
    pollfd fds[2] = {{signalFd, POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      continue;
    }
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info{};
      // A short read is ignored. Any signal other than SIGUSR1 and SIGUSR2, here SIGINT or
      // SIGTERM, ends the loop.
      if (read(signalFd, &info, sizeof(info)) == sizeof(info)) {
        if (info.ssi_signo == SIGUSR1 || info.ssi_signo == SIGUSR2) {
          uint32_t type = info.ssi_signo == SIGUSR1 ? kStartMessage : kStopMessage;
          RunOn(thread, [&] { stub->SendControl(type); });
        } else {
          running = false;
        }
      }
    }
    // Any revents, POLLHUP or POLLERR included, leads to a read. A read returning 0 or an error
    // then stops watching standard input for good.
    if (fds[1].revents) {
      char buffer[256];
      ssize_t n = read(0, buffer, sizeof(buffer));
      if (n <= 0) {
        stdinOpen = false;  // Keep running: signals still drive the stub.
        continue;
      }
      // Input is buffered so that a command split across reads, e.g. "sta" then "rt\n", runs once
      // its newline arrives. Text after the last newline waits for the next read.
      pending.append(buffer, static_cast<size_t>(n));
      // Stops at "quit", so lines after it in the same read never run.
      for (size_t eol; running && (eol = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, eol);
        pending.erase(0, eol + 1);
        if (line == "start" || line == "stop") {
          uint32_t type = line == "start" ? kStartMessage : kStopMessage;
          RunOn(thread, [&] { stub->SendControl(type); });
        } else if (line.rfind("send ", 0) == 0) {
          uint32_t type = static_cast<uint32_t>(std::strtoul(line.c_str() + 5, nullptr, 16));
          RunOn(thread, [&] { stub->SendControl(type); });
        } else if (line == "quit") {
          running = false;
        } else if (!line.empty()) {
          Log("commands: start, stop, send <hex type>, quit");
        }
      }
    }
  }
  // The channels and their listeners are destroyed on the thread they run on, before that thread
  // stops.
  RunOn(thread, [&] {
    stub->End();
    stub.reset();  // Channels go on the thread they live on.
  });
  thread.Stop();
  Log("bye");
  return 0;
}
