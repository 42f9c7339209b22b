/*
 * Runs posted tasks only when RunUntilIdle or FastForwardBy is called, against a clock that only
 * FastForwardBy moves. The TaskQueue holds and orders the tasks, and Create makes the runner the
 * creating thread's current runner.
 */
#include "base/manual_task_runner.h"

#include <utility>

#include "base/task_queue.h"

namespace base {

std::shared_ptr<ManualTaskRunner> ManualTaskRunner::Create() {
  std::shared_ptr<ManualTaskRunner> runner(new ManualTaskRunner());
  internal::SetCurrentTaskRunner(runner);
  return runner;
}

ManualTaskRunner::ManualTaskRunner()
    : queue_(std::make_unique<TaskQueue>(this)), now_(std::chrono::steady_clock::now()) {}

ManualTaskRunner::~ManualTaskRunner() {
  // Takes out the tasks still queued; they and their captures are destroyed when the vector goes
  // out of scope.
  std::vector<PendingTask> dropped = queue_->Close();
}

bool ManualTaskRunner::PostDelayedTask(const Location& from, OnceClosure task, TimeDelta delay) {
  return queue_->Push(from, std::move(task), delay);
}

bool ManualTaskRunner::BelongsToCurrentThread() const {
  return CurrentTaskRunner().get() == this;
}

TimeTicks ManualTaskRunner::Now() const {
  return now_;
}

void ManualTaskRunner::RunUntilIdle() {
  // Asks the queue again on each round, so tasks that fall due at now_ while others run are run
  // too.
  while (std::optional<PendingTask> task = queue_->TakeReady(now_)) {
    task->task();
  }
}

void ManualTaskRunner::FastForwardBy(TimeDelta delta) {
  const TimeTicks end = now_ + delta;
  RunUntilIdle();
  for (;;) {
    std::optional<TimeTicks> due = queue_->NextDelayedDue();
    if (!due || *due > end) {
      break;
    }
    // The clock never moves back: a task already overdue runs without changing now_. With now 10,
    // delta 5 and tasks due at 12 and 20, now_ becomes 12, then 15, and the task due at 20 stays
    // queued.
    if (*due > now_) {
      now_ = *due;
    }
    RunUntilIdle();
  }
  now_ = end;
  RunUntilIdle();
}

size_t ManualTaskRunner::PendingTaskCount() const {
  return queue_->size();
}

}  // namespace base
