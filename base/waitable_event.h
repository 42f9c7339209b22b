#ifndef BASE_WAITABLE_EVENT_H_
#define BASE_WAITABLE_EVENT_H_

#include <condition_variable>
#include <mutex>

#include "base/clock.h"

namespace base {

// A manual-reset or automatic-reset event, usable from any thread. An automatic-reset event
// releases one waiter per Signal() and resets; IsSignaled() consumes its signal.
class WaitableEvent {
 public:
  enum class ResetPolicy { kManual, kAutomatic };
  enum class InitialState { kNotSignaled, kSignaled };

  explicit WaitableEvent(ResetPolicy policy = ResetPolicy::kManual,
                         InitialState state = InitialState::kNotSignaled);

  void Signal();
  void Reset();
  void Wait();
  // True when signaled within `timeout`.
  bool TimedWait(TimeDelta timeout);
  bool IsSignaled();

 private:
  const bool manual_;
  std::mutex lock_;
  std::condition_variable cv_;
  bool signaled_;  // Guarded by lock_.
};

}  // namespace base

#endif  // BASE_WAITABLE_EVENT_H_
