#include "ipc/ipc_channel.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "base/check.h"
#include "base/paths.h"
#include "base/thread.h"
#include "ipc/message_reader.h"
#include "platform/local_socket.h"

namespace ipc {

namespace {

constexpr size_t kReadBufferSize = 4096;
constexpr base::TimeDelta kCloseFlushTimeout{200};

}  // namespace

// State shared by the owner thread and the I/O thread. Fields below `lock` are guarded by it;
// the rest is touched by the I/O thread only while it runs, and by the owner before Connect()
// starts it and after Close() has joined it.
struct Channel::Core {
  Mode mode = Mode::kClient;
  std::filesystem::path path;
  base::TaskRunnerRef runner;
  base::WeakPtr<Channel> channel;
  int wakeFd = -1;
  int listenFd = -1;
  int connFd = -1;
  dev_t boundDev = 0;
  ino_t boundIno = 0;
  std::atomic<bool> failed{false};

  std::mutex lock;
  std::deque<std::string> outgoing;  // Guarded by lock.
  bool stopping = false;             // Guarded by lock.

  std::string hello;    // Our hello, written first on each connection.
  std::string writing;  // The message being written, from writeOffset on.
  size_t writeOffset = 0;
  MessageReader reader;
  bool peerHello = false;
  uint64_t bytesRead = 0;

  // User messages go out once the peer is known to be there: a client knows at once, a server
  // after the peer's hello (so that a mere probe of the name takes nothing with it).
  bool MaySendUserMessages() const { return mode == Mode::kClient || peerHello; }

  bool NextToWrite() {
    if (writeOffset < writing.size()) {
      return true;
    }
    writing.clear();
    writeOffset = 0;
    if (!MaySendUserMessages()) {
      return false;
    }
    std::scoped_lock guard(lock);
    if (outgoing.empty()) {
      return false;
    }
    writing = std::move(outgoing.front());
    outgoing.pop_front();
    return true;
  }

  void Post(const base::Location& from, void (Channel::*method)()) {
    base::PostTask(from, runner, channel, [method](Channel* c) { (c->*method)(); });
  }
  void Run();
  // False when the connection ended (error raised or, for a probe, dropped silently).
  bool ReadAvailable();
  bool WriteAvailable();
  void Accept();
  void DropConnection();
  void Fail();
};

void Channel::Core::DropConnection() {
  close(connFd);
  connFd = -1;
  writing.clear();
  writeOffset = 0;
  reader = MessageReader();
  peerHello = false;
  bytesRead = 0;
}

void Channel::Core::Fail() {
  failed = true;
  if (connFd >= 0) {
    close(connFd);
    connFd = -1;
  }
  if (listenFd >= 0) {
    // A failed channel is not reused, so stop taking clients that nobody would serve.
    close(listenFd);
    listenFd = -1;
  }
  Post(FROM_HERE("Channel::OnChannelError"), &Channel::DeliverError);
}

void Channel::Core::Accept() {
  int fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    return;
  }
  if (connFd >= 0 || platform::PeerUid(fd) != geteuid()) {
    close(fd);  // One client at a time, and only our own user's.
    return;
  }
  connFd = fd;
  writing = hello;
  writeOffset = 0;
}

bool Channel::Core::ReadAvailable() {
  char buffer[kReadBufferSize];
  for (int round = 0; round < 16; ++round) {
    ssize_t n = recv(connFd, buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    }
    if (n <= 0) {
      if (mode == Mode::kServer && bytesRead == 0) {
        DropConnection();  // Connected and left without a word: someone probing the name.
        return false;
      }
      Fail();
      return false;
    }
    bytesRead += static_cast<uint64_t>(n);
    std::vector<Message> messages;
    // Messages completed before a bad frame are still delivered, then the channel fails.
    bool valid = reader.Feed(buffer, static_cast<size_t>(n), &messages);
    for (Message& message : messages) {
      if (message.IsInternal()) {
        if (message.type() != kHelloMessageType) {
          continue;
        }
        std::optional<int32_t> pid = message.ReadInt(0);
        if (!pid) {
          Fail();
          return false;
        }
        peerHello = true;
        int32_t peerPid = *pid;
        base::PostTask(FROM_HERE("Channel::OnChannelConnected"), runner, channel,
                       [peerPid](Channel* c) { c->DeliverConnected(peerPid); });
        continue;
      }
      base::PostTask(FROM_HERE("Channel::OnMessageReceived"), runner, channel,
                     [m = std::move(message)](Channel* c) { c->Deliver(m); });
    }
    if (!valid) {
      Fail();
      return false;
    }
  }
  return true;
}

bool Channel::Core::WriteAvailable() {
  while (NextToWrite()) {
    ssize_t n =
        send(connFd, writing.data() + writeOffset, writing.size() - writeOffset, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    }
    if (n <= 0) {
      if (mode == Mode::kServer && bytesRead == 0 && !peerHello) {
        DropConnection();
        return false;
      }
      Fail();
      return false;
    }
    writeOffset += static_cast<size_t>(n);
  }
  return true;
}

void Channel::Core::Run() {
  base::SetCurrentThreadName("IPC I/O");
  for (;;) {
    pollfd fds[3];
    nfds_t count = 0;
    fds[count++] = {wakeFd, POLLIN, 0};
    if (listenFd >= 0) {
      fds[count++] = {listenFd, POLLIN, 0};
    }
    int connIndex = -1;
    if (connFd >= 0) {
      connIndex = static_cast<int>(count);
      short events = POLLIN;
      {
        std::scoped_lock guard(lock);
        if (writeOffset < writing.size() || (MaySendUserMessages() && !outgoing.empty())) {
          events |= POLLOUT;
        }
      }
      fds[count++] = {connFd, events, 0};
    }
    if (listenFd < 0 && connFd < 0) {
      return;  // Failed: nothing left to watch.
    }
    if (poll(fds, count, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      Fail();
      return;
    }
    if (fds[0].revents) {
      uint64_t value;
      [[maybe_unused]] ssize_t n = read(wakeFd, &value, sizeof(value));
      std::scoped_lock guard(lock);
      if (stopping) {
        return;
      }
    }
    if (connIndex >= 0 && fds[connIndex].revents) {
      short revents = fds[connIndex].revents;
      bool alive = true;
      if (revents & (POLLIN | POLLHUP | POLLERR)) {
        alive = ReadAvailable();
      }
      if (alive && (revents & POLLOUT)) {
        alive = WriteAvailable();
      }
      if (!alive && failed) {
        return;
      }
    }
    if (listenFd >= 0 && count > 1 && fds[1].fd == listenFd && fds[1].revents) {
      Accept();
    }
  }
}

Channel::Channel(std::string_view channelId, Mode mode, Listener* listener)
    : channelId_(channelId),
      mode_(mode),
      listener_(listener),
      ownerRunner_(base::CurrentTaskRunner()),
      core_(std::make_shared<Core>()) {
  ZM_CHECK(ownerRunner_);
  core_->mode = mode;
  core_->path = SocketPath(channelId);
  core_->runner = ownerRunner_;
  core_->hello = Message::Hello(static_cast<int32_t>(getpid())).Serialize();
}

Channel::~Channel() {
  Close();
}

std::filesystem::path Channel::SocketPath(std::string_view channelId) {
  return base::RuntimeFolder() / ("chrome." + std::string(channelId));
}

bool Channel::Connect() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  if (closed_ || ioThread_.joinable()) {
    return false;
  }
  Core& core = *core_;
  if (mode_ == Mode::kServer) {
    if (!platform::EnsurePrivateFolder(base::RuntimeFolder())) {
      return false;
    }
    core.listenFd = platform::ListenLocal(core.path);
    if (core.listenFd < 0) {
      return false;
    }
    struct stat st {};
    if (stat(core.path.c_str(), &st) == 0) {
      core.boundDev = st.st_dev;
      core.boundIno = st.st_ino;
    }
  } else {
    core.connFd = platform::ConnectLocal(core.path);
    if (core.connFd < 0) {
      return false;
    }
    if (platform::PeerUid(core.connFd) != geteuid()) {
      close(core.connFd);
      core.connFd = -1;
      return false;
    }
    core.writing = core.hello;
  }
  core.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (core.wakeFd < 0) {
    Close();
    return false;
  }
  core.channel = weakFactory_.GetWeakPtr();
  ioThread_ = std::thread([core = core_] { core->Run(); });
  return true;
}

void Channel::Close() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  if (closed_) {
    return;
  }
  closed_ = true;
  weakFactory_.InvalidateWeakPtrs();
  Core& core = *core_;
  if (ioThread_.joinable()) {
    {
      std::scoped_lock guard(core.lock);
      core.stopping = true;
    }
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(core.wakeFd, &one, sizeof(one));
    ioThread_.join();
  }
  if (core.connFd >= 0 && !core.failed) {
    // Whatever was sent just before closing still goes out, within a short bound.
    base::TimeTicks deadline = std::chrono::steady_clock::now() + kCloseFlushTimeout;
    bool ok = platform::WriteAll(core.connFd, core.writing.data() + core.writeOffset,
                                 core.writing.size() - core.writeOffset, deadline);
    while (ok && core.MaySendUserMessages() && !core.outgoing.empty()) {
      ok = platform::WriteAll(core.connFd, core.outgoing.front().data(),
                              core.outgoing.front().size(), deadline);
      core.outgoing.pop_front();
    }
  }
  if (core.connFd >= 0) {
    close(core.connFd);
    core.connFd = -1;
  }
  if (core.listenFd >= 0) {
    close(core.listenFd);
    core.listenFd = -1;
  }
  if (core.boundIno != 0) {
    // Remove the socket file only if it is still ours (not a successor's).
    struct stat st {};
    if (stat(core.path.c_str(), &st) == 0 && st.st_dev == core.boundDev &&
        st.st_ino == core.boundIno) {
      unlink(core.path.c_str());
    }
  }
  if (core.wakeFd >= 0) {
    close(core.wakeFd);
    core.wakeFd = -1;
  }
}

bool Channel::Send(const Message& message) {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  if (closed_ || core_->failed) {
    return false;
  }
  {
    std::scoped_lock guard(core_->lock);
    core_->outgoing.push_back(message.Serialize());
  }
  if (core_->wakeFd >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(core_->wakeFd, &one, sizeof(one));
  }
  return true;
}

void Channel::Deliver(const Message& message) {
  if (listener_) {
    listener_->OnMessageReceived(message);
  }
}

void Channel::DeliverConnected(int32_t pid) {
  if (listener_) {
    listener_->OnChannelConnected(pid);
  }
}

void Channel::DeliverError() {
  if (listener_) {
    listener_->OnChannelError();
  }
}

}  // namespace ipc
