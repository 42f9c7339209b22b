#ifndef BASE_QT_TASK_RUNNER_H_
#define BASE_QT_TASK_RUNNER_H_

#include <memory>

#include "base/task_runner.h"

namespace base {

class TaskQueue;

// The main thread's loop on Qt's event loop. Create it on the main thread after the
// QCoreApplication; it becomes that thread's CurrentTaskRunner(). Tasks from any thread go into our
// own locked queue and a single posted QEvent drains it on the main thread (a pattern that stays
// clean under ThreadSanitizer, unlike QMetaObject::invokeMethod with captures); delayed tasks wake
// a precise QTimer. Shutdown() (or destruction) destroys what is still queued, unrun.
class QtTaskRunner : public TaskRunner {
 public:
  static std::shared_ptr<QtTaskRunner> Create();
  ~QtTaskRunner() override;

  bool PostDelayedTask(const Location& from, OnceClosure task, TimeDelta delay) override;
  bool BelongsToCurrentThread() const override;

  // Main thread only.
  void Shutdown();

 private:
  class Drainer;
  QtTaskRunner();

  std::unique_ptr<TaskQueue> queue_;
  std::unique_ptr<Drainer> drainer_;
};

}  // namespace base

#endif  // BASE_QT_TASK_RUNNER_H_
