/*
 * A mutex-guarded flag plus a condition variable. Signal sets the flag and waiters block until it
 * is set. An automatic-reset event clears the flag in whichever call consumes it: Wait, a
 * successful TimedWait, or IsSignaled.
 */
#include "base/waitable_event.h"

namespace base {

WaitableEvent::WaitableEvent(ResetPolicy policy, InitialState state)
    : manual_(policy == ResetPolicy::kManual), signaled_(state == InitialState::kSignaled) {}

void WaitableEvent::Signal() {
  // Notify under the lock: a woken waiter may destroy the event as soon as it returns.
  std::scoped_lock lock(lock_);
  signaled_ = true;
  if (manual_) {
    cv_.notify_all();
  } else {
    // Wakes one waiter for automatic reset, because the first one to wake clears the flag; a
    // manual event stays set, so all waiters wake.
    cv_.notify_one();
  }
}

void WaitableEvent::Reset() {
  std::scoped_lock lock(lock_);
  signaled_ = false;
}

void WaitableEvent::Wait() {
  std::unique_lock lock(lock_);
  cv_.wait(lock, [this] { return signaled_; });
  if (!manual_) {
    signaled_ = false;
  }
}

bool WaitableEvent::TimedWait(TimeDelta timeout) {
  std::unique_lock lock(lock_);
  if (!cv_.wait_for(lock, timeout, [this] { return signaled_; })) {
    return false;
  }
  if (!manual_) {
    signaled_ = false;
  }
  return true;
}

bool WaitableEvent::IsSignaled() {
  std::scoped_lock lock(lock_);
  bool was = signaled_;
  if (!manual_) {
    signaled_ = false;
  }
  return was;
}

}  // namespace base
