#ifndef BASE_MANUAL_TASK_RUNNER_H_
#define BASE_MANUAL_TASK_RUNNER_H_

#include <memory>

#include "base/clock.h"
#include "base/task_runner.h"

namespace base {

class TaskQueue;

// A loop that runs only when told to, on a fake clock: the seam for testing delayed work without
// sleeping. Tasks may be posted from any thread; they run on the thread that calls RunUntilIdle()
// or FastForwardBy(). Creating one makes it the CurrentTaskRunner() of the creating thread until
// it is destroyed.
class ManualTaskRunner : public TaskRunner, public Clock {
 public:
  static std::shared_ptr<ManualTaskRunner> Create();
  ~ManualTaskRunner() override;

  bool PostDelayedTask(const Location& from, OnceClosure task, TimeDelta delay) override;
  bool BelongsToCurrentThread() const override;
  TimeTicks Now() const override;

  // Runs every task that is due now, including those that running tasks post.
  void RunUntilIdle();
  // Advances the fake clock step by step to each due time within `delta`, running tasks as they
  // fall due, and finally to now + delta.
  void FastForwardBy(TimeDelta delta);
  // Tasks queued, due or not.
  size_t PendingTaskCount() const;

 private:
  ManualTaskRunner();

  std::unique_ptr<TaskQueue> queue_;
  TimeTicks now_;
};

}  // namespace base

#endif  // BASE_MANUAL_TASK_RUNNER_H_
