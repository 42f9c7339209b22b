#include "upnp/sdk/task_pool.h"

#include "base/thread.h"

namespace upnp::sdk {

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

bool TaskPool::Post(base::OnceClosure task) {
  {
    std::scoped_lock lock(lock_);
    if (quit_) {
      return false;  // `task` is destroyed outside the lock.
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
      cv_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      if (quit_) {
        return;
      }
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace upnp::sdk
