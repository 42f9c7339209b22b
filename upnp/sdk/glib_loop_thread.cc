/*
 * Runs a GLib main loop on a thread of its own and lets other threads post tasks to it.
 * GLibTaskRunner keeps posted tasks in a base::TaskQueue and wakes the context on each post. A
 * GSource that Run() attaches reports ready when a task is due and runs a bounded batch per
 * dispatch. Start() spawns the thread, binds the runner there and waits until the loop is about to
 * run. Stop() posts a quit task behind everything already queued and joins; Run() then closes the
 * queue, drains leftover GLib work and detaches the source.
 */
#include "upnp/sdk/glib_loop_thread.h"

#include <glib.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "base/check.h"
#include "base/task_queue.h"
#include "base/thread.h"
#include "base/thread_checker.h"

namespace upnp::sdk {

namespace {

// At most this many tasks per dispatch, so GLib sources (sockets, timers) are not starved.
constexpr int kTasksPerDispatch = 64;

}  // namespace

class GLibTaskRunner : public base::TaskRunner {
 public:
  explicit GLibTaskRunner(GMainContext* context) : queue_(base::RealClock()), context_(context) {}

  bool PostDelayedTask(const base::Location& from,
                       base::OnceClosure task,
                       base::TimeDelta delay) override {
    // A refused push, which happens once Run() has closed the queue, returns false without waking
    // the loop.
    if (!queue_.Push(from, std::move(task), delay)) {
      return false;
    }
    // Wakes a loop blocked in poll, so that Prepare works out its timeout again with the new task
    // counted.
    g_main_context_wakeup(context_);
    return true;
  }

  bool BelongsToCurrentThread() const override { return thread_.IsCurrentThread(); }

  void BindToCurrentThread() { thread_.BindToCurrentThread(); }

  // A GSource that is ready when a task is due; its dispatch runs them.
  GSource* CreateSource() {
    // Static so that the table outlives every source built from it; only prepare, check and
    // dispatch are set.
    static GSourceFuncs funcs = {&Prepare, &Check, &Dispatch, nullptr, nullptr, nullptr};
    // g_source_new allocates sizeof(QueueSource) with the GSource as its first member, so the same
    // pointer addresses the whole struct.
    auto* source = reinterpret_cast<QueueSource*>(g_source_new(&funcs, sizeof(QueueSource)));
    source->runner = this;
    g_source_set_name(&source->base, "zemor-task-queue");
    return &source->base;
  }

  std::vector<base::PendingTask> Close() { return queue_.Close(); }

 private:
  struct QueueSource {
    GSource base;
    GLibTaskRunner* runner;
  };

  // Tells GLib how long it may sleep. An immediate task or an overdue delayed one gives 0 and
  // ready; an empty queue gives -1 (no limit); otherwise the wait is rounded up with
  // std::chrono::ceil, so the loop does not wake before the task is due.
  static gboolean Prepare(GSource* source, gint* timeout) {
    GLibTaskRunner* self = reinterpret_cast<QueueSource*>(source)->runner;
    if (self->queue_.HasImmediate()) {
      *timeout = 0;
      return TRUE;
    }
    std::optional<base::TimeTicks> due = self->queue_.NextDelayedDue();
    if (!due) {
      *timeout = -1;
      return FALSE;
    }
    const base::TimeTicks now = base::RealClock()->Now();
    if (*due <= now) {
      *timeout = 0;
      return TRUE;
    }
    *timeout = static_cast<gint>(std::chrono::ceil<base::TimeDelta>(*due - now).count());
    return FALSE;
  }

  // Runs after the poll; calling Prepare again catches tasks that came due while the loop slept.
  static gboolean Check(GSource* source) {
    gint timeout = 0;
    return Prepare(source, &timeout);
  }

  static gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
    GLibTaskRunner* self = reinterpret_cast<QueueSource*>(source)->runner;
    // Ready tasks beyond kTasksPerDispatch stay queued, so Prepare reports ready again on the next
    // iteration, after the other sources have had their turn.
    for (int i = 0; i < kTasksPerDispatch; ++i) {
      std::optional<base::PendingTask> task = self->queue_.TakeReady(base::RealClock()->Now());
      if (!task) {
        break;
      }
      task->task();
    }
    // Keeps the source attached for the loop's whole life; Run() removes it.
    return G_SOURCE_CONTINUE;
  }

  base::TaskQueue queue_;
  GMainContext* const context_;
  base::LoopThreadBinding thread_;
};

GLibLoopThread::GLibLoopThread(std::string name)
    : name_(std::move(name)),
      context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)),
      runner_(std::make_shared<GLibTaskRunner>(context_)) {}

GLibLoopThread::~GLibLoopThread() {
  Stop();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void GLibLoopThread::Start() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(ownerThread_);
  ZM_CHECK(!thread_.joinable());
  // These live on Start()'s stack; the thread touches them only up to the notify, before Start
  // returns.
  std::mutex startLock;
  std::condition_variable started;
  bool running = false;
  thread_ = std::thread([this, &startLock, &started, &running] {
    base::SetCurrentThreadName(name_);
    // Bound on the new thread, so BelongsToCurrentThread is true only there.
    runner_->BindToCurrentThread();
    base::internal::SetCurrentTaskRunner(runner_);
    {
      std::scoped_lock lock(startLock);
      running = true;
      started.notify_one();
    }
    Run();
    base::internal::SetCurrentTaskRunner(nullptr);
  });
  std::unique_lock lock(startLock);
  // The predicate covers spurious wakeups and a notify that comes before the wait begins.
  started.wait(lock, [&] { return running; });
}

base::TaskRunnerRef GLibLoopThread::task_runner() const {
  return runner_;
}

void GLibLoopThread::Run() {
  // Making the context thread-default means that GIO objects created on this thread attach their
  // sources to it.
  g_main_context_push_thread_default(context_);
  GSource* source = runner_->CreateSource();
  g_source_attach(source, context_);
  // Blocks until the quit task posted by Stop() runs.
  g_main_loop_run(loop_);
  {
    // Later posts are refused; what is still queued is destroyed here, on the loop thread.
    std::vector<base::PendingTask> dropped = runner_->Close();
  }
  // Let sources that GLib objects released during shutdown finish their own clean-up.
  for (int i = 0; i < 100 && g_main_context_iteration(context_, FALSE); ++i) {
  }
  // Detaches the queue source and drops the reference that g_source_new returned.
  g_source_destroy(source);
  g_source_unref(source);
  g_main_context_pop_thread_default(context_);
}

void GLibLoopThread::Stop() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(ownerThread_);
  // A second Stop, or a Stop without Start, does nothing; the destructor relies on this.
  if (!thread_.joinable()) {
    return;
  }
  // Joining from the loop thread itself would wait for ever.
  ZM_CHECK(thread_.get_id() != std::this_thread::get_id());
  // The quit request is itself a task, so everything posted before it runs first.
  runner_->PostTask(FROM_HERE("GLibLoopThread::Stop"), [loop = loop_] { g_main_loop_quit(loop); });
  thread_.join();
}

}  // namespace upnp::sdk
