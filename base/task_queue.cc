/*
 * Implements the mutex-guarded queue that the loops share. Immediate tasks go to a deque, and
 * delayed ones to a heap ordered by due time and then by a posting sequence number. TakeReady
 * hands out immediate tasks before any ripe delayed one. Close makes the queue refuse posts and
 * returns everything left, so callers destroy it without holding the lock.
 */
#include "base/task_queue.h"

#include <chrono>
#include <utility>

namespace base {

TaskQueue::TaskQueue(const Clock* clock) : clock_(clock) {}

TaskQueue::~TaskQueue() {
  // Destroy leftovers outside the lock: a task's captures may post again.
  std::vector<PendingTask> leftovers = Close();
}

bool TaskQueue::Push(const Location& from, OnceClosure task, TimeDelta delay) {
  PendingTask pending{from, std::move(task), {}, 0};
  {
    std::scoped_lock lock(lock_);
    if (!closed_) {
      // The sequence breaks ties in the heap, so two tasks due at the same instant run in posting
      // order.
      pending.sequence = nextSequence_++;
      if (delay <= TimeDelta::zero()) {
        immediate_.push_back(std::move(pending));
      } else {
        // A delay beyond the clock's range (centuries, e.g. the end of a media whose duration
        // saturated) falls due at the end of time instead of overflowing.
        const TimeTicks now = clock_->Now();
        // Measuring the headroom to the maximum tick lets the comparison avoid the overflow that
        // now + delay could cause.
        const TimeDelta room = std::chrono::duration_cast<TimeDelta>(TimeTicks::max() - now);
        pending.due = delay >= room ? TimeTicks::max() : now + delay;
        delayed_.push(std::move(pending));
      }
      return true;
    }
  }
  internal::TraceDroppedTask(from, "loop shut down");
  return false;  // `pending` and its task are destroyed here, outside the lock.
}

std::optional<PendingTask> TaskQueue::TakeReady(TimeTicks now) {
  std::scoped_lock lock(lock_);
  // Immediate tasks win even over delayed tasks that fell due earlier.
  if (!immediate_.empty()) {
    PendingTask task = std::move(immediate_.front());
    immediate_.pop_front();
    return task;
  }
  if (!delayed_.empty() && delayed_.top().due <= now) {
    // priority_queue exposes top only as const, so the cast allows the move; the element is popped
    // right after.
    PendingTask task = std::move(const_cast<PendingTask&>(delayed_.top()));
    delayed_.pop();
    return task;
  }
  return std::nullopt;
}

std::optional<TimeTicks> TaskQueue::NextDelayedDue() {
  std::scoped_lock lock(lock_);
  if (delayed_.empty()) {
    return std::nullopt;
  }
  return delayed_.top().due;
}

bool TaskQueue::HasImmediate() {
  std::scoped_lock lock(lock_);
  return !immediate_.empty();
}

size_t TaskQueue::size() {
  std::scoped_lock lock(lock_);
  return immediate_.size() + delayed_.size();
}

std::vector<PendingTask> TaskQueue::Close() {
  std::vector<PendingTask> out;
  std::scoped_lock lock(lock_);
  closed_ = true;
  for (auto& t : immediate_) {
    out.push_back(std::move(t));
  }
  immediate_.clear();
  while (!delayed_.empty()) {
    out.push_back(std::move(const_cast<PendingTask&>(delayed_.top())));
    delayed_.pop();
  }
  return out;
}

std::vector<PendingTask> TaskQueue::TakeNotDue(TimeTicks now) {
  std::vector<PendingTask> out;
  std::vector<PendingTask> keep;
  std::scoped_lock lock(lock_);
  // The whole heap is emptied, due tasks are set aside to keep, and the heap is rebuilt from them,
  // while tasks not yet due are returned.
  while (!delayed_.empty()) {
    PendingTask t = std::move(const_cast<PendingTask&>(delayed_.top()));
    delayed_.pop();
    (t.due <= now ? keep : out).push_back(std::move(t));
  }
  for (auto& t : keep) {
    delayed_.push(std::move(t));
  }
  return out;
}

}  // namespace base
