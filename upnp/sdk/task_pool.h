#ifndef UPNP_SDK_TASK_POOL_H_
#define UPNP_SDK_TASK_POOL_H_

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

  // False (and the task destroyed) after Shutdown().
  bool Post(base::OnceClosure task);

  // Lets the running tasks finish, destroys the queued ones unrun, joins.
  void Shutdown();

 private:
  void Run();

  std::mutex lock_;
  std::condition_variable cv_;
  std::deque<base::OnceClosure> queue_;  // Guarded by lock_.
  bool quit_ = false;                    // Guarded by lock_.
  std::vector<std::thread> threads_;
};

}  // namespace upnp::sdk

#endif  // UPNP_SDK_TASK_POOL_H_
