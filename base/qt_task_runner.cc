#include "base/qt_task_runner.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/check.h"
#include "base/task_queue.h"

namespace base {

// Lives on the main thread; drains the queue when its wake event arrives or its timer fires.
class QtTaskRunner::Drainer : public QObject {
 public:
  explicit Drainer(TaskQueue* queue) : queue_(queue) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Drain(); });
  }

  // Any thread. Coalesces wake-ups: at most one wake event is in flight.
  void Wake() {
    if (!wakePending_.exchange(true)) {
      QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }
  }

  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) {
      wakePending_.store(false);
      Drain();
      return true;
    }
    return QObject::event(e);
  }

 private:
  void Drain() {
    // Run a bounded batch, then yield to the Qt loop so input and paint events keep flowing.
    for (int i = 0; i < 64; ++i) {
      std::optional<PendingTask> task = queue_->TakeReady(RealClock()->Now());
      if (!task) {
        break;
      }
      task->task();
    }
    if (queue_->HasImmediate()) {
      Wake();
    }
    ArmTimer();
  }

  void ArmTimer() {
    std::optional<TimeTicks> due = queue_->NextDelayedDue();
    if (!due) {
      timer_.stop();
      return;
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - RealClock()->Now());
    timer_.start(static_cast<int>(std::max<int64_t>(0, wait.count())));
  }

  TaskQueue* const queue_;
  QTimer timer_;
  std::atomic<bool> wakePending_{false};
};

std::shared_ptr<QtTaskRunner> QtTaskRunner::Create() {
  ZM_CHECK(QCoreApplication::instance() != nullptr);
  ZM_CHECK(QThread::currentThread() == QCoreApplication::instance()->thread());
  std::shared_ptr<QtTaskRunner> runner(new QtTaskRunner());
  internal::SetCurrentTaskRunner(runner);
  return runner;
}

QtTaskRunner::QtTaskRunner()
    : queue_(std::make_unique<TaskQueue>(RealClock())),
      drainer_(std::make_unique<Drainer>(queue_.get())) {}

QtTaskRunner::~QtTaskRunner() {
  Shutdown();
}

bool QtTaskRunner::PostDelayedTask(const Location& from, OnceClosure task, TimeDelta delay) {
  if (!queue_->Push(from, std::move(task), delay)) {
    return false;
  }
  // A delayed task may be due earlier than the armed timer: the drain re-arms it.
  drainer_->Wake();
  return true;
}

bool QtTaskRunner::BelongsToCurrentThread() const {
  return QThread::currentThread() == drainer_->thread();
}

void QtTaskRunner::Shutdown() {
  std::vector<PendingTask> dropped = queue_->Close();
  dropped.clear();
  if (CurrentTaskRunner().get() == this) {
    internal::SetCurrentTaskRunner(nullptr);
  }
}

}  // namespace base
