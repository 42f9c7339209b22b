#include "base/task_runner.h"

#include <fmt/format.h>

#include "base/trace.h"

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

void TraceDroppedTask(const Location& from, const char* why) {
  Trace(fmt::format("void base::TaskRunner::RunTask(){{ dropped task({}) {} }}", from.ToString(),
                    why));
}

}  // namespace internal
}  // namespace base
