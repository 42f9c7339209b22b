/*
 * Decides with three named locks whether this process runs as the program's one instance.
 * CheckInstance first tries the instance lock. When another process holds it, CheckInstance probes
 * the main-form and destroying locks to tell a starting, stopping or normally running owner apart,
 * and waits on the matching lock. It ends other processes of the same executable name when that
 * wait fails, then retries the instance lock. The running instance marks start-up and shutdown
 * through the Take and Release methods, all from the one thread that threadChecker_ asserts.
 */
#include "app/single_instance_guard.h"

#include <unistd.h>

#include "base/thread_checker.h"
#include "base/trace.h"
#include "platform/process_list.h"

namespace app {

using platform::LockWaitResult;
using platform::NamedLock;

namespace {

// A missing lock behaves as a lock whose wait fails.
LockWaitResult WaitFor(NamedLock* lock, base::TimeDelta timeout) {
  // Locks become null after ReleaseAndClose, and later waits on them then fail instead of
  // dereferencing.
  return lock ? lock->Wait(timeout) : LockWaitResult::kFailed;
}

void Release(NamedLock* lock) {
  if (lock) {
    lock->Release();  // Fails without effect when this thread does not hold it.
  }
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(std::string_view instanceMutexName,
                                         std::string_view mainFormMutexName,
                                         std::string_view destroyingMutexName)
    : instanceMutex_(std::make_unique<NamedLock>(instanceMutexName)),
      mainFormMutex_(std::make_unique<NamedLock>(mainFormMutexName)),
      destroyingMutex_(std::make_unique<NamedLock>(destroyingMutexName)),
      processId_(getpid()),
      executableName_(platform::CurrentExecutableBaseName()) {}

SingleInstanceGuard::~SingleInstanceGuard() {
  // The instance lock goes last, so it stays held until the start-up and shutdown marks are gone.
  ReleaseAndClose(mainFormMutex_);
  ReleaseAndClose(destroyingMutex_);
  ReleaseAndClose(instanceMutex_);
}

bool SingleInstanceGuard::IsBusy(NamedLock* lock) {
  LockWaitResult result = WaitFor(lock, kProbeWait);
  if (result == LockWaitResult::kTimedOut) {
    return true;
  }
  // A lock taken by the probe is handed straight back. A failed wait counts as not busy.
  if (result == LockWaitResult::kAcquired || result == LockWaitResult::kAbandoned) {
    lock->Release();
  }
  return false;
}

bool SingleInstanceGuard::CheckInstance() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  // Anything but a time-out (acquired, abandoned by a dead owner, a failed wait) makes this
  // process the instance.
  if (WaitFor(instanceMutex_.get(), kInstanceWait) != LockWaitResult::kTimedOut) {
    return true;
  }
  // The loop ends only by returning: false for an owner that runs normally, true once the instance
  // lock is obtained.
  for (;;) {
    bool starting = IsBusy(mainFormMutex_.get());
    bool destroying = IsBusy(destroyingMutex_.get());
    if (starting) {
      // The owner is still starting: give it time to finish.
      if (WaitFor(mainFormMutex_.get(), kStartingWait) == LockWaitResult::kAcquired) {
        Release(mainFormMutex_.get());
        return false;
      }
      // processId_ is this process's getpid(), so the sweep spares this process.
      base::TraceF("bool SingleInstanceGuard::CheckInstance(){ starting owner stuck, ended %d }",
                   TerminateOthers(processId_));
      // This drops the lock if the wait took it, for example as abandoned. Otherwise the release
      // fails without effect.
      Release(mainFormMutex_.get());
    } else if (destroying) {
      // The owner is shutting down: give it time to end.
      if (WaitFor(destroyingMutex_.get(), kDestroyingWait) != LockWaitResult::kAcquired) {
        base::TraceF("bool SingleInstanceGuard::CheckInstance(){ stopping owner stuck, ended %d }",
                     TerminateOthers(processId_));
      }
      Release(destroyingMutex_.get());
    } else {
      // The owner runs normally.
      Release(mainFormMutex_.get());
      // Both locks were already given back by IsBusy; releasing a lock that is not held has no
      // effect.
      Release(destroyingMutex_.get());
      return false;
    }
    // After a stuck owner was ended, its instance lock may come back abandoned, which makes this
    // process the instance. A time-out starts another round of probes.
    if (WaitFor(instanceMutex_.get(), kInstanceWait) != LockWaitResult::kTimedOut) {
      return true;
    }
  }
}

LockWaitResult SingleInstanceGuard::TakeMainFormMutex() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  // A zero timeout only tries the lock and never waits.
  return WaitFor(mainFormMutex_.get(), base::TimeDelta(0));
}

LockWaitResult SingleInstanceGuard::TakeDestroyingMutex() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  return WaitFor(destroyingMutex_.get(), base::TimeDelta(0));
}

bool SingleInstanceGuard::ReleaseAndClose(std::unique_ptr<NamedLock>& lock) {
  if (!lock) {
    return false;
  }
  bool released = lock->Release();
  // The lock is closed even when the release failed, so later calls see null and skip it.
  lock.reset();
  return released;
}

bool SingleInstanceGuard::ReleaseInstanceMutex() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  return ReleaseAndClose(instanceMutex_);
}

bool SingleInstanceGuard::ReleaseMainFormMutex() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  return ReleaseAndClose(mainFormMutex_);
}

bool SingleInstanceGuard::ReleaseDestroyingMutex() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  return ReleaseAndClose(destroyingMutex_);
}

int SingleInstanceGuard::TerminateOthers(pid_t sparedPid) {
  return platform::TerminateProcessesNamed(executableName_, sparedPid);
}

}  // namespace app
