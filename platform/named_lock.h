#ifndef PLATFORM_NAMED_LOCK_H_
#define PLATFORM_NAMED_LOCK_H_

#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace platform {

// How a wait for a named lock ended.
enum class LockWaitResult {
  kAcquired,   // The caller now holds the lock.
  kAbandoned,  // The previous holder died while holding it; the caller now holds it.
  kTimedOut,   // Another holder kept it for the whole wait.
  kFailed,     // The lock could not be created, or the wait itself failed.
};

// A lock shared by the processes of one user under a name, like a named mutex: it is held by one
// thread at a time, and when that thread (or its process) dies while holding it, the next wait
// reports kAbandoned and takes it over.
//
// The lock lives in per-user shared memory ("/<name>.<uid>"), created on first use and kept for
// the user's session (it is never removed, so that two processes can never end up with two
// different locks of one name). A lock whose shared memory could not be created or opened is
// still an object: its waits answer kFailed and its releases fail.
//
// Thread contract: Wait() and Release() are meant for one thread, the one that holds the lock.
// A release succeeds only on the thread whose wait through this object took the lock; any other
// release fails without effect. Destroying the object releases the lock if the calling thread
// holds it through this object.
class NamedLock {
 public:
  explicit NamedLock(std::string_view name);
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;

  // True when the shared lock exists (creation succeeded).
  bool IsValid() const;
  const std::string& name() const { return name_; }

  // Waits up to `timeout` (zero: just tries). Waiting for a lock the calling thread already holds
  // answers kFailed: the lock does not count recursion.
  LockWaitResult Wait(base::TimeDelta timeout);

  // Releases the lock if the calling thread holds it (see above); false, changing nothing,
  // otherwise.
  bool Release();

 private:
  struct Impl;
  const std::string name_;
  std::unique_ptr<Impl> impl_;
};

const char* LockWaitResultName(LockWaitResult result);

}  // namespace platform

#endif  // PLATFORM_NAMED_LOCK_H_
