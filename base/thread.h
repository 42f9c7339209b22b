#ifndef BASE_THREAD_H_
#define BASE_THREAD_H_

#include <memory>
#include <string>
#include <thread>

#include "base/task_runner.h"
#include "base/thread_checker.h"

namespace base {

class TaskQueue;

// A named worker thread with its own message loop.
//
// Owned and started/stopped by one thread (its owner); task_runner() may be used from any thread.
// The OS name is cut to the 15 bytes Linux allows.
class Thread {
 public:
  explicit Thread(std::string name);
  ~Thread();  // Stop()s.
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Blocks until the new thread runs its loop and CurrentTaskRunner() answers there.
  bool Start();

  // Runs what is queued (and what arrives meanwhile) plus delayed tasks that are due, destroys
  // delayed tasks not yet due, then joins. A no-op when not started. Never call it on the thread
  // itself.
  void Stop();

  bool IsRunning() const { return thread_.joinable(); }
  const std::string& name() const { return name_; }

  // Null before Start(); after Stop() posting answers false.
  TaskRunnerRef task_runner() const;

 private:
  class Runner;
  void Run();

  const std::string name_;
  std::shared_ptr<Runner> runner_;
  ThreadChecker ownerThread_;
  std::thread thread_;
};

// Names the calling thread for debuggers and `ps` (cut to 15 bytes).
void SetCurrentThreadName(const std::string& name);

// A function every Thread runs first on its new thread (the crash handler gives the thread its
// alternate signal stack there). Set once at start-up, before threads start; null: none.
void SetThreadStartHook(void (*hook)());

}  // namespace base

#endif  // BASE_THREAD_H_
