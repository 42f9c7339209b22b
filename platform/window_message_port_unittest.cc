/*
 * Runs a port on a real thread. It checks that the handler runs on the window thread and its
 * result comes back, and that stale and zero tokens give nullopt. It also checks that a busy
 * window thread makes a short send fail while a later, longer send succeeds.
 */
#include "platform/window_message_port.h"

#include <gtest/gtest.h>

#include "base/thread.h"
#include "base/waitable_event.h"

namespace platform {
namespace {

using base::TimeDelta;

TEST(WindowMessagePortTest, DeliversOnTheWindowThreadAndReturnsTheAnswer) {
  base::Thread window("window");
  ASSERT_TRUE(window.Start());
  std::unique_ptr<WindowMessagePort> port;
  bool onWindowThread = false;
  base::WaitableEvent created;
  window.task_runner()->PostTask(FROM_HERE("Test::Create"), [&] {
    port =
        WindowMessagePort::Create(window.task_runner(), [&](uint32_t msg, uint64_t w, int64_t l) {
          onWindowThread = window.task_runner()->BelongsToCurrentThread();
          // For the send below: 0x8064 + 1 + (-5) = 0x8060.
          return static_cast<int64_t>(msg) + static_cast<int64_t>(w) + l;
        });
    created.Signal();
  });
  ASSERT_TRUE(created.TimedWait(TimeDelta(5000)));
  ASSERT_TRUE(port);
  EXPECT_NE(port->token(), 0u);

  EXPECT_EQ(SendWindowMessage(port->token(), 0x8064, 1, -5, TimeDelta(5000)), 0x8064 + 1 - 5);
  // A result was returned, so the handler had already run when this is read.
  EXPECT_TRUE(onWindowThread);

  WindowToken token = port->token();
  base::WaitableEvent destroyed;
  window.task_runner()->PostTask(FROM_HERE("Test::Destroy"), [&] {
    // The port is destroyed on the window thread, as it requires.
    port.reset();
    destroyed.Signal();
  });
  ASSERT_TRUE(destroyed.TimedWait(TimeDelta(5000)));
  EXPECT_EQ(SendWindowMessage(token, 0x8064, 0, 0, TimeDelta(1000)), std::nullopt)
      << "a stale token has no window behind it";
  EXPECT_EQ(SendWindowMessage(0, 0x8064, 0, 0, TimeDelta(1000)), std::nullopt);
}

TEST(WindowMessagePortTest, SendIsBoundedWhenTheWindowThreadIsBusy) {
  base::Thread window("window");
  ASSERT_TRUE(window.Start());
  auto port = WindowMessagePort::Create(window.task_runner(),
                                        [](uint32_t, uint64_t, int64_t) { return int64_t{1}; });
  ASSERT_TRUE(port);
  base::WaitableEvent release;
  // This blocks the window thread, so the delivery queued behind it cannot run yet.
  window.task_runner()->PostTask(FROM_HERE("Test::Block"),
                                 [&] { release.TimedWait(TimeDelta(10000)); });
  // The 200 timeout runs out while the handler is still queued, so the sender gets nullopt.
  EXPECT_EQ(SendWindowMessage(port->token(), 1, 0, 0, TimeDelta(200)), std::nullopt);
  release.Signal();
  // After the release, the first delivery runs and its answer fails to reach the closed sender.
  // The port then accepts this send and answers within the 5000 bound.
  EXPECT_EQ(SendWindowMessage(port->token(), 1, 0, 0, TimeDelta(5000)), 1);
  port.reset();
  window.Stop();
}

}  // namespace
}  // namespace platform
