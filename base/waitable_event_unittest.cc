/*
 * Checks both reset policies. A manual event stays signaled across waits until Reset, while an
 * automatic one is consumed by each successful wait or IsSignaled.
 */
#include "base/waitable_event.h"

#include <gtest/gtest.h>

#include <thread>

namespace base {
namespace {

using std::chrono::milliseconds;
using Policy = WaitableEvent::ResetPolicy;
using State = WaitableEvent::InitialState;

TEST(WaitableEventTest, ResetPolicies) {
  const struct {
    Policy policy;
    bool signaledAfterFirstWait;
  } kCases[] = {{Policy::kManual, true}, {Policy::kAutomatic, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.policy == Policy::kManual ? "manual" : "automatic");
    WaitableEvent event(c.policy, State::kNotSignaled);
    EXPECT_FALSE(event.TimedWait(milliseconds(1)));
    event.Signal();
    EXPECT_TRUE(event.TimedWait(milliseconds(1)));
    // The second wait shows the difference: still true for manual, false for automatic because the
    // first wait cleared the flag.
    EXPECT_EQ(event.TimedWait(milliseconds(1)), c.signaledAfterFirstWait);
    event.Reset();
    EXPECT_FALSE(event.IsSignaled());
  }
}

TEST(WaitableEventTest, AutomaticResetReleasesOneWaiterPerSignal) {
  WaitableEvent event(Policy::kAutomatic, State::kSignaled);
  EXPECT_TRUE(event.IsSignaled());   // Consumes the signal.
  EXPECT_FALSE(event.IsSignaled());
  std::thread signaller([&] { event.Signal(); });
  // Whether the signal lands before or during the wait, the flag makes the wait succeed and is
  // consumed by it.
  EXPECT_TRUE(event.TimedWait(milliseconds(5000)));
  signaller.join();
  EXPECT_FALSE(event.IsSignaled());
}

}  // namespace
}  // namespace base
