#ifndef UPNP_SDK_TASK_POOL_H_
#define UPNP_SDK_TASK_POOL_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/task_runner.h"

namespace upnp::sdk {

// A fixed set of named threads taking closures from one shared FIFO queue: a handler that
// blocks holds one thread while the others keep serving.
//
// Owned by one thread; Post() may be called from any thread.
class TaskPool {
 public:
  TaskPool(std::string name, int threads);
  ~TaskPool();  // Shutdown()s.
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // False (and the task destroyed) after Shutdown(). `idleThread`, when given, tells whether a
  // thread was waiting for work, so that the task starts at once.
  bool Post(base::OnceClosure task, bool* idleThread = nullptr);

  // Lets the running tasks finish, destroys the queued ones unrun, joins.
  void Shutdown();

 private:
  void Run();

  std::mutex lock_;
  std::condition_variable cv_;
  std::deque<base::OnceClosure> queue_;  // Guarded by lock_.
  bool quit_ = false;                    // Guarded by lock_.
  size_t idle_ = 0;                      // Threads waiting for work. Guarded by lock_.
  std::vector<std::thread> threads_;
};

// Lets the thread that hands work to the pool wait a short while for it, so that the answer to a
// quick handler goes out at once instead of coming back through that thread's loop later. Exactly
// one side delivers the result:
// - the task thread calls Finish() when its work is done; true means the waiting thread takes the
//   result (it is still waiting), false means it gave up and the task must hand the result back
//   itself (by posting);
// - the handing thread calls WaitBriefly() once, right after posting; true means the work is done
//   and its result may be read, false means the task will hand it back.
// Finish() publishes everything the task wrote before it (release/acquire).
//
// Any thread; each side calls its method once.
class TaskHandoff {
 public:
  bool Finish();
  // Yields the processor between looks, so that a task thread woken on this processor can run.
  bool WaitBriefly(std::chrono::microseconds limit);

 private:
  enum State { kRunning, kDone, kAbandoned };
  std::atomic<int> state_{kRunning};
};

}  // namespace upnp::sdk

#endif  // UPNP_SDK_TASK_POOL_H_
