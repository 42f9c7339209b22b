#ifndef PLATFORM_WINDOW_MESSAGE_PORT_H_
#define PLATFORM_WINDOW_MESSAGE_PORT_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "base/clock.h"
#include "base/task_runner.h"

namespace platform {

// Identifies a window to other processes of the same user, as a window handle does: a random
// non-zero 32-bit number. 0 means no window.
using WindowToken = uint32_t;

// Lets other processes send a message to a window and wait for its answer. The port listens on a
// per-user local socket named after its token; each message is handed to the window's thread and
// the handler's result goes back to the sender.
//
// Created and destroyed on the window's thread (the thread of `runner`). An internal thread
// accepts senders; it waits a bounded time for the handler and gives up when the port goes.
class WindowMessagePort {
 public:
  // (message, wParam, lParam) -> result, run on the window's thread.
  using Handler = std::function<int64_t(uint32_t message, uint64_t wParam, int64_t lParam)>;

  // Null when no socket could be set up.
  static std::unique_ptr<WindowMessagePort> Create(base::TaskRunnerRef runner, Handler handler);
  ~WindowMessagePort();
  WindowMessagePort(const WindowMessagePort&) = delete;
  WindowMessagePort& operator=(const WindowMessagePort&) = delete;

  WindowToken token() const { return token_; }

 private:
  struct Shared;
  WindowMessagePort(WindowToken token, int listenFd, std::shared_ptr<Shared> shared);
  void Run();

  const WindowToken token_;
  const int listenFd_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// Sends a message to the window behind `token` and waits up to `timeout` for its answer. Null when
// there is no window behind the token (nothing is sent) or it did not answer in time. Any thread.
std::optional<int64_t> SendWindowMessage(WindowToken token,
                                         uint32_t message,
                                         uint64_t wParam,
                                         int64_t lParam,
                                         base::TimeDelta timeout);

}  // namespace platform

#endif  // PLATFORM_WINDOW_MESSAGE_PORT_H_
