#ifndef BASE_THREAD_CHECKER_H_
#define BASE_THREAD_CHECKER_H_

#include <atomic>
#include <thread>

#include "base/check.h"

namespace base {

// The thread contract of an object bound to one thread. The checker binds to the thread that
// creates it (or, after DetachFromThread(), to the next thread that checks); the object asserts
// the binding on its entry points with ZM_DCHECK_CALLED_ON_VALID_THREAD(checker_), which is
// active in debug builds (NDEBUG not defined, e.g. the asan preset) and compiles to nothing
// otherwise. Thread-safe.
class ThreadChecker {
 public:
  ThreadChecker() : id_(std::this_thread::get_id()) {}
  ThreadChecker(const ThreadChecker&) = delete;
  ThreadChecker& operator=(const ThreadChecker&) = delete;

  // True on the bound thread; an unbound checker binds to the calling thread.
  bool CalledOnValidThread() const {
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id bound = id_.load(std::memory_order_acquire);
    if (bound == std::thread::id()) {
      // Bind unless another thread bound it first.
      if (id_.compare_exchange_strong(bound, self, std::memory_order_acq_rel)) {
        return true;
      }
    }
    return bound == self;
  }

  // Unbinds: the next check binds to its thread. For an object built on one thread and then
  // handed to the thread it lives on.
  void DetachFromThread() { id_.store(std::thread::id(), std::memory_order_release); }

 private:
  mutable std::atomic<std::thread::id> id_;
};

// The thread a task loop runs on: bound by the loop's own thread when it starts, asked from any
// thread (a task runner's BelongsToCurrentThread). Unlike ThreadChecker, asking never binds.
class LoopThreadBinding {
 public:
  void BindToCurrentThread() { id_.store(std::this_thread::get_id(), std::memory_order_release); }
  bool IsCurrentThread() const {
    return id_.load(std::memory_order_acquire) == std::this_thread::get_id();
  }

 private:
  std::atomic<std::thread::id> id_;
};

}  // namespace base

// Asserts in debug builds that the caller is on the checker's thread.
#ifdef NDEBUG
#define ZM_DCHECK_CALLED_ON_VALID_THREAD(checker) static_cast<void>(0)
#else
#define ZM_DCHECK_CALLED_ON_VALID_THREAD(checker) ZM_CHECK((checker).CalledOnValidThread())
#endif

#endif  // BASE_THREAD_CHECKER_H_
