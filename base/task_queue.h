#ifndef BASE_TASK_QUEUE_H_
#define BASE_TASK_QUEUE_H_

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <queue>
#include <vector>

#include "base/clock.h"
#include "base/location.h"
#include "base/task_runner.h"

namespace base {

struct PendingTask {
  Location from;
  OnceClosure task;
  TimeTicks due;
  uint64_t sequence = 0;
};

// The locked queue behind every loop implementation: immediate tasks in posting order, delayed
// tasks by due time and then posting order. Thread-safe.
class TaskQueue {
 public:
  explicit TaskQueue(const Clock* clock);
  ~TaskQueue();

  // False once closed; the task is then destroyed unrun (outside the lock).
  bool Push(const Location& from, OnceClosure task, TimeDelta delay);
  // The next task to run at `now`: the oldest immediate task, else the earliest ripe delayed one.
  std::optional<PendingTask> TakeReady(TimeTicks now);
  // Due time of the earliest delayed task, if any.
  std::optional<TimeTicks> NextDelayedDue();
  bool HasImmediate();
  size_t size();
  // Refuses further posts; returns what was queued so the caller destroys it outside any lock.
  std::vector<PendingTask> Close();
  // Drops queued delayed tasks that are not due at `now` (returned for destruction).
  std::vector<PendingTask> TakeNotDue(TimeTicks now);

  const Clock* clock() const { return clock_; }

 private:
  struct Later {
    bool operator()(const PendingTask& a, const PendingTask& b) const {
      return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
    }
  };

  const Clock* const clock_;
  std::mutex lock_;
  bool closed_ = false;                 // Guarded by lock_.
  uint64_t nextSequence_ = 0;           // Guarded by lock_.
  std::deque<PendingTask> immediate_;   // Guarded by lock_.
  std::priority_queue<PendingTask, std::vector<PendingTask>, Later> delayed_;  // Guarded by lock_.
};

}  // namespace base

#endif  // BASE_TASK_QUEUE_H_
