/*
 * Runs posted closures on a fixed set of worker threads that share one queue, guarded by one mutex
 * and condition variable. TaskHandoff lets a poster wait briefly for a task's result through one
 * atomic state.
 */
#include "upnp/sdk/task_pool.h"

#include "base/thread.h"

namespace upnp::sdk {

// Threads are named from the pool name and a 1-based index: "UPnP task" with 4 gives "UPnP task 1"
// to "UPnP task 4".
TaskPool::TaskPool(std::string name, int threads) {
  for (int i = 0; i < threads; ++i) {
    threads_.emplace_back([this, threadName = name + " " + std::to_string(i + 1)] {
      base::SetCurrentThreadName(threadName);
      Run();
    });
  }
}

TaskPool::~TaskPool() {
  Shutdown();
}

bool TaskPool::Post(base::OnceClosure task, bool* idleThread) {
  {
    std::scoped_lock lock(lock_);
    if (quit_) {
      return false;  // `task` is destroyed outside the lock.
    }
    // Measured before the push. With 1 idle thread and an empty queue it is true; with 1 idle and
    // 1 queued task it is false, since that thread will take the earlier task.
    if (idleThread) {
      *idleThread = idle_ > queue_.size();
    }
    queue_.push_back(std::move(task));
  }
  // Outside the lock: the woken thread does not then block on it at once.
  cv_.notify_one();
  return true;
}

void TaskPool::Shutdown() {
  std::deque<base::OnceClosure> dropped;
  {
    std::scoped_lock lock(lock_);
    quit_ = true;
    // Queued tasks move out under the lock and are destroyed when dropped leaves scope, outside
    // it.
    dropped.swap(queue_);
  }
  cv_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) {
      t.join();
    }
  }
  threads_.clear();
}

void TaskPool::Run() {
  for (;;) {
    base::OnceClosure task;
    {
      std::unique_lock lock(lock_);
      ++idle_;
      cv_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      --idle_;
      // Quit wins even over a non-empty queue, so no new task starts once Shutdown has set it.
      if (quit_) {
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

bool TaskHandoff::Finish() {
  int expected = kRunning;
  return state_.compare_exchange_strong(expected, kDone, std::memory_order_acq_rel);
}

bool TaskHandoff::WaitBriefly(std::chrono::microseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The loop ends only on kDone, since only this method sets kAbandoned.
  while (state_.load(std::memory_order_acquire) == kRunning) {
    if (std::chrono::steady_clock::now() >= deadline) {
      int expected = kRunning;
      // Fails only when the task finished in the meantime.
      return !state_.compare_exchange_strong(expected, kAbandoned, std::memory_order_acq_rel);
    }
    std::this_thread::yield();
  }
  return true;
}

}  // namespace upnp::sdk
