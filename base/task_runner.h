#ifndef BASE_TASK_RUNNER_H_
#define BASE_TASK_RUNNER_H_

#include <functional>
#include <memory>
#include <utility>

#include "base/clock.h"
#include "base/location.h"
#include "base/once_closure.h"
#include "base/trace.h"
#include "base/weak_ptr.h"

namespace base {

// A thread's message loop as seen by the threads that post to it. Posting is thread-safe and FIFO
// across posting threads; delayed tasks run no earlier than their due time, ordered by due time and
// then by posting order. A post to a loop that has shut down returns false and destroys the task
// unrun.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;

  virtual bool PostDelayedTask(const Location& from, OnceClosure task, TimeDelta delay) = 0;
  bool PostTask(const Location& from, OnceClosure task) {
    return PostDelayedTask(from, std::move(task), TimeDelta::zero());
  }

  // True on the thread that runs this loop's tasks.
  virtual bool BelongsToCurrentThread() const = 0;
};

using TaskRunnerRef = std::shared_ptr<TaskRunner>;

// The loop of the calling thread (a base::Thread, the Qt main loop or a ManualTaskRunner), or null.
TaskRunnerRef CurrentTaskRunner();

namespace internal {
// Installed by loop implementations for the thread that runs them.
void SetCurrentTaskRunner(TaskRunnerRef runner);
}  // namespace internal

namespace internal {
// Traces a task that is not run: its target has gone, or its loop refused it.
void TraceDroppedTask(const Location& from, const char* why);
}  // namespace internal

template <class T, class F>
bool PostDelayedTask(const Location& from,
                     const TaskRunnerRef& runner,
                     WeakPtr<T> target,
                     F&& f,
                     TimeDelta delay) {
  if (!runner) {
    internal::TraceDroppedTask(from, "no loop");
    return false;
  }
  return runner->PostDelayedTask(
      from,
      [from, target = std::move(target), f = std::forward<F>(f)]() mutable {
        if (T* t = target.get()) {
          std::invoke(f, t);
        } else {
          internal::TraceDroppedTask(from, "target gone");
        }
      },
      delay);
}

// Posts `f(target)` to `runner`; it is dropped (and traced with its location) if `target` has
// gone by the time it would run.
template <class T, class F>
bool PostTask(const Location& from, const TaskRunnerRef& runner, WeakPtr<T> target, F&& f) {
  return PostDelayedTask(from, runner, std::move(target), std::forward<F>(f), TimeDelta::zero());
}
}  // namespace base

#endif  // BASE_TASK_RUNNER_H_
