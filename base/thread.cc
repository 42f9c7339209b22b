/*
 * Runs a worker thread with its own task loop. Start spawns a std::thread that calls the optional
 * start hook, names itself, binds the Runner and publishes it as the thread's current runner, all
 * before Start returns. Posts go into the Runner's TaskQueue and set a wake flag under a separate
 * mutex, so the sleeping loop notices them. Stop requests quit and joins; the loop then closes the
 * queue and destroys the delayed tasks not yet due.
 */
#include "base/thread.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "base/check.h"
#include "base/task_queue.h"
#include "base/thread_checker.h"

namespace base {

namespace {
// Atomic, so the hook can be installed from any thread while other threads start; each new thread
// reads it once.
std::atomic<void (*)()> threadStartHook{nullptr};
}  // namespace

void SetThreadStartHook(void (*hook)()) {
  threadStartHook.store(hook);
}

// The worker's loop: a TaskQueue plus a condition variable that wakes the thread.
class Thread::Runner : public TaskRunner {
 public:
  Runner() : queue_(RealClock()) {}

  bool PostDelayedTask(const Location& from, OnceClosure task, TimeDelta delay) override {
    if (!queue_.Push(from, std::move(task), delay)) {
      return false;
    }
    {
      std::scoped_lock lock(lock_);
      // The flag is set under the lock before the notify, so a post that lands between the loop's
      // last TakeReady and its wait is not missed.
      wake_ = true;
    }
    cv_.notify_one();
    return true;
  }

  bool BelongsToCurrentThread() const override { return thread_.IsCurrentThread(); }

  void BindToCurrentThread() { thread_.BindToCurrentThread(); }

  void RequestQuit() {
    {
      std::scoped_lock lock(lock_);
      quit_ = true;
    }
    cv_.notify_one();
  }

  // Runs tasks until quit is requested and nothing runnable is left.
  void Loop() {
    for (;;) {
      while (std::optional<PendingTask> task = queue_.TakeReady(RealClock()->Now())) {
        task->task();
      }
      std::unique_lock lock(lock_);
      // A wake seen here means a post arrived during the drain, so the queue is drained again
      // before any sleep.
      if (wake_) {
        wake_ = false;
        continue;
      }
      // Quit is tested only after a drain with no pending wake, so immediate and ripe tasks posted
      // before quit still run.
      if (quit_) {
        break;
      }
      std::optional<TimeTicks> due = queue_.NextDelayedDue();
      if (due) {
        // Sleeps until the earliest due time or a wake. A post with an earlier due time sets
        // wake_, so the deadline is recomputed on the next pass.
        cv_.wait_until(lock, *due, [this] { return wake_ || quit_; });
      } else {
        cv_.wait(lock, [this] { return wake_ || quit_; });
      }
      wake_ = false;
    }
    // Delayed tasks not yet due are destroyed unrun; later posts are refused.
    std::vector<PendingTask> dropped = queue_.Close();
  }

 private:
  TaskQueue queue_;
  mutable std::mutex lock_;
  std::condition_variable cv_;
  bool wake_ = false;  // Guarded by lock_.
  bool quit_ = false;  // Guarded by lock_.
  base::LoopThreadBinding thread_;
};

Thread::Thread(std::string name) : name_(std::move(name)) {}

Thread::~Thread() {
  Stop();
}

bool Thread::Start() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(ownerThread_);
  ZM_CHECK(!thread_.joinable());
  runner_ = std::make_shared<Runner>();
  std::mutex startLock;
  std::condition_variable started;
  bool running = false;
  try {
    // The lambda holds Start's locals by reference, which works only because Start waits for
    // running before it returns.
    thread_ = std::thread([this, &startLock, &started, &running] {
      if (void (*hook)() = threadStartHook.load()) {
        hook();
      }
      SetCurrentThreadName(name_);
      runner_->BindToCurrentThread();
      internal::SetCurrentTaskRunner(task_runner());
      {
        // Notify under the lock: Start() destroys the condition variable once it sees `running`.
        std::scoped_lock lock(startLock);
        running = true;
        started.notify_one();
      }
      Run();
      internal::SetCurrentTaskRunner(nullptr);
    });
  } catch (const std::system_error&) {
    // std::thread reports a failed spawn with system_error. The runner is dropped here, so
    // task_runner() returns null.
    runner_.reset();
    return false;
  }
  std::unique_lock lock(startLock);
  started.wait(lock, [&] { return running; });
  return true;
}

TaskRunnerRef Thread::task_runner() const {
  return runner_;
}

void Thread::Run() {
  runner_->Loop();
}

void Thread::Stop() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(ownerThread_);
  if (!thread_.joinable()) {
    return;
  }
  // Joining from the worker itself would deadlock, so a call from that thread is a hard check
  // failure.
  ZM_CHECK(thread_.get_id() != std::this_thread::get_id());
  runner_->RequestQuit();
  thread_.join();
}

void SetCurrentThreadName(const std::string& name) {
  // Linux allows 15 bytes plus the terminator.
  std::string shortName = name.substr(0, 15);
  pthread_setname_np(pthread_self(), shortName.c_str());
}

}  // namespace base
