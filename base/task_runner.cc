#include "base/task_runner.h"

namespace base {
namespace {

// Weak: the loop's owner decides its lifetime, not the thread that runs it.
thread_local std::weak_ptr<TaskRunner> currentRunner;

}  // namespace

TaskRunnerRef CurrentTaskRunner() {
  return currentRunner.lock();
}

namespace internal {

void SetCurrentTaskRunner(TaskRunnerRef runner) {
  currentRunner = runner;
}

}  // namespace internal
}  // namespace base
