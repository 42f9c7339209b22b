/*
 * Implements the window port with a Unix-domain listening socket in the runtime folder named after
 * the token. An eventfd wakes the accept thread, and a shared state object kept alive by
 * shared_ptr lets tasks posted to the window thread outlive the port. For each connection the
 * accept thread checks the peer's uid, reads one 24-byte request, checks its magic, and posts the
 * handler to the window thread. It then waits for the reply or for stopping, and writes the 8-byte
 * result only when answered. A sender connects, writes and reads under one deadline; a missing
 * socket means no window.
 */
#include "platform/window_message_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>

#include "base/paths.h"
#include "base/thread.h"
#include "platform/local_socket.h"

namespace platform {

namespace {

// A request whose first word differs is closed unanswered.
constexpr uint32_t kRequestMagic = 0x5a4d574d;  // "ZMWM"
// How long the port waits for a sender's request and for the window to handle it.
constexpr base::TimeDelta kPortIoTimeout{2000};
// Connections are served one at a time, so this bounds how long a single sender can hold up all
// others.
constexpr base::TimeDelta kHandlerTimeout{30000};

struct Request {
  uint32_t magic;
  uint32_t message;
  uint64_t wParam;
  int64_t lParam;
};
// 4 + 4 + 8 + 8 bytes with no padding; both processes send the raw struct, so its layout must
// match on each side.
static_assert(sizeof(Request) == 24);

std::filesystem::path PortPath(WindowToken token) {
  char name[32];
  // %08x always gives eight hex digits, e.g. token 0x1a2b becomes "zemor-window.00001a2b", 21
  // characters, which fits in 32.
  std::snprintf(name, sizeof(name), "zemor-window.%08x", token);
  return base::RuntimeFolder() / name;
}

base::TimeTicks Deadline(base::TimeDelta d) {
  return std::chrono::steady_clock::now() + d;
}

}  // namespace

// Held by the port and by every posted delivery task, so it lives until the last of them releases
// it.
struct WindowMessagePort::Shared {
  base::TaskRunnerRef runner;
  Handler handler;
  int wakeFd = -1;
  std::mutex lock;
  std::condition_variable cv;
  bool stopping = false;  // Guarded by lock.
};

std::unique_ptr<WindowMessagePort> WindowMessagePort::Create(base::TaskRunnerRef runner,
                                                             Handler handler) {
  if (!runner || !handler || !EnsurePrivateFolder(base::RuntimeFolder())) {
    return nullptr;
  }
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    // 0 is reserved for "no window", so it is never handed out.
    WindowToken token = static_cast<WindowToken>(random());
    if (token == 0) {
      continue;
    }
    int fd = ListenLocal(PortPath(token));
    if (fd < 0) {
      continue;  // Taken by a live window (or unusable): draw another token.
    }
    auto shared = std::make_shared<Shared>();
    shared->runner = std::move(runner);
    shared->handler = std::move(handler);
    shared->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shared->wakeFd < 0) {
      close(fd);
      // ListenLocal created the socket file, so it is removed again when setup fails.
      unlink(PortPath(token).c_str());
      return nullptr;
    }
    return std::unique_ptr<WindowMessagePort>(new WindowMessagePort(token, fd, std::move(shared)));
  }
  return nullptr;
}

WindowMessagePort::WindowMessagePort(WindowToken token,
                                     int listenFd,
                                     std::shared_ptr<Shared> shared)
    : token_(token), listenFd_(listenFd), shared_(std::move(shared)) {
  // The thread starts in the constructor body, after every member is initialised, so Run never
  // sees a half-built port.
  thread_ = std::thread([this] { Run(); });
}

// Order matters: stopping is set under the lock so queued deliveries skip the handler, the notify
// ends any reply wait, and the eventfd write wakes the accept. The join comes before closing the
// descriptors Run uses. Unlinking the socket makes later senders fail to connect, as for a stale
// token.
WindowMessagePort::~WindowMessagePort() {
  {
    std::scoped_lock lock(shared_->lock);
    shared_->stopping = true;
  }
  shared_->cv.notify_all();
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(shared_->wakeFd, &one, sizeof(one));
  thread_.join();
  close(listenFd_);
  unlink(PortPath(token_).c_str());
  close(shared_->wakeFd);
}

void WindowMessagePort::Run() {
  base::SetCurrentThreadName("window port");
  for (;;) {
    // Any negative result ends the thread, including the wake-up sent by the destructor.
    const int fd = AcceptUnlessWoken(listenFd_, shared_->wakeFd);
    if (fd < 0) {
      return;
    }
    Request request{};
    // A foreign user, a short or late read, or a wrong magic closes the connection without an
    // answer, so the sender gets nullopt.
    if (PeerUid(fd) != geteuid() ||
        !ReadAll(fd, &request, sizeof(request), Deadline(kPortIoTimeout)) ||
        request.magic != kRequestMagic) {
      close(fd);
      continue;
    }
    // Hand the message to the window's thread and wait until it has been handled, like a
    // synchronous window message; the port's going away ends the wait.
    struct Reply {
      bool done = false;
      int64_t result = 0;
    };
    auto reply = std::make_shared<Reply>();
    // The copy kept in the task keeps Shared alive even if the port is destroyed before the task
    // runs.
    std::shared_ptr<Shared> shared = shared_;
    bool posted =
        shared->runner->PostTask(FROM_HERE("WindowMessagePort::Deliver"), [shared, reply, request] {
          {
            // The port is destroyed on this same thread, so once it has gone this is final.
            std::scoped_lock lock(shared->lock);
            if (shared->stopping) {
              return;
            }
          }
          int64_t result = shared->handler(request.message, request.wParam, request.lParam);
          {
            std::scoped_lock lock(shared->lock);
            reply->done = true;
            reply->result = result;
          }
          shared->cv.notify_all();
        });
    bool answered = false;
    int64_t result = 0;
    if (posted) {
      std::unique_lock lock(shared->lock);
      // The wait ends on a reply, on stopping, or on timeout; a handler finishing later writes
      // into the still-shared reply, and its result is dropped.
      shared->cv.wait_for(lock, kHandlerTimeout, [&] { return reply->done || shared->stopping; });
      answered = reply->done;
      result = reply->result;
    }
    if (answered) {
      // A failed write is ignored; the sender's read simply fails.
      WriteAll(fd, &result, sizeof(result), Deadline(kPortIoTimeout));
    }
    close(fd);
  }
}

std::optional<int64_t> SendWindowMessage(WindowToken token,
                                         uint32_t message,
                                         uint64_t wParam,
                                         int64_t lParam,
                                         base::TimeDelta timeout) {
  // Token 0 means no window, so nothing is sent.
  if (token == 0) {
    return std::nullopt;
  }
  int fd = ConnectLocal(PortPath(token));
  if (fd < 0) {
    return std::nullopt;  // A stale token: no window behind it.
  }
  base::TimeTicks deadline = Deadline(timeout);
  Request request{kRequestMagic, message, wParam, lParam};
  int64_t result = 0;
  // The sender also checks that the peer belongs to the same user, and one deadline covers both
  // the write and the read.
  bool ok = PeerUid(fd) == geteuid() && WriteAll(fd, &request, sizeof(request), deadline) &&
            ReadAll(fd, &result, sizeof(result), deadline);
  close(fd);
  return ok ? std::optional<int64_t>(result) : std::nullopt;
}

}  // namespace platform
