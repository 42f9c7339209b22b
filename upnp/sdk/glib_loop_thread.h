#ifndef UPNP_SDK_GLIB_LOOP_THREAD_H_
#define UPNP_SDK_GLIB_LOOP_THREAD_H_

#include <memory>
#include <string>
#include <thread>

#include "base/task_runner.h"
#include "base/thread_checker.h"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace upnp::sdk {

class GLibTaskRunner;

// A named thread that runs a GLib main loop on a GMainContext of its own (its thread-default
// context, so every GIO/libsoup/GSSDP source created there attaches to it). Its TaskRunner
// queues tasks in a base::TaskQueue and wakes the loop; a GSource drains the queue, so posted and
// GLib work interleave on that one thread.
//
// Owned, started and stopped by one thread; task_runner() and context() may be used from any.
class GLibLoopThread {
 public:
  explicit GLibLoopThread(std::string name);
  ~GLibLoopThread();  // Stop()s.
  GLibLoopThread(const GLibLoopThread&) = delete;
  GLibLoopThread& operator=(const GLibLoopThread&) = delete;

  // Blocks until the loop runs.
  void Start();
  // Runs the tasks queued so far, then quits the loop and joins; later posts are refused and
  // still-queued tasks are destroyed on the loop thread. Never call it on the loop thread.
  void Stop();

  base::TaskRunnerRef task_runner() const;
  GMainContext* context() const { return context_; }

 private:
  void Run();

  const std::string name_;
  GMainContext* const context_;
  GMainLoop* const loop_;
  std::shared_ptr<GLibTaskRunner> runner_;
  base::ThreadChecker ownerThread_;
  std::thread thread_;
};

}  // namespace upnp::sdk

#endif  // UPNP_SDK_GLIB_LOOP_THREAD_H_
