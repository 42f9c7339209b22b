#ifndef APP_SINGLE_INSTANCE_GUARD_H_
#define APP_SINGLE_INSTANCE_GUARD_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/thread_checker.h"
#include "platform/named_lock.h"

namespace app {

// Names the program uses for its three instance locks.
inline constexpr char kInstanceMutexName[] = "ZemorDLNAPlayer";
inline constexpr char kMainFormMutexName[] = "ZemorDLNAPlayerMainFormMutex";
inline constexpr char kDestroyingMutexName[] = "ZemorDLNAPlayerDestroyingMutex";

// Decides whether this process is the one running instance of the program for this user.
//
// The running instance holds the instance lock for its whole life, the main-form lock while it
// starts and the destroying lock while it shuts down. A later process that finds the instance lock
// taken waits for a starting or stopping owner (10 s, respectively 5 s), ends every other process
// of the same executable name when the owner seems stuck, and tries again; otherwise it hands over
// to the running instance and exits.
//
// Lives on the main thread: the locks belong to the thread that takes them.
class SingleInstanceGuard {
 public:
  static constexpr base::TimeDelta kInstanceWait{100};
  static constexpr base::TimeDelta kProbeWait{10};
  static constexpr base::TimeDelta kStartingWait{10000};
  static constexpr base::TimeDelta kDestroyingWait{5000};

  // Creates (or opens) the three locks and records this process's id and executable name.
  SingleInstanceGuard(std::string_view instanceMutexName,
                      std::string_view mainFormMutexName,
                      std::string_view destroyingMutexName);
  // Releases the main-form, destroying and instance locks, in that order.
  virtual ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  // True: run as the instance (the instance lock is now held). False: hand over and exit.
  bool CheckInstance();

  // Start-up and shutdown marks of the running instance: take the main-form lock while starting,
  // the destroying lock from the start of shutdown. Neither waits.
  platform::LockWaitResult TakeMainFormMutex();
  platform::LockWaitResult TakeDestroyingMutex();

  // Release the lock if held, then close it; a closed lock is skipped. False when the lock was
  // already closed or not held by this thread.
  bool ReleaseInstanceMutex();
  bool ReleaseMainFormMutex();
  bool ReleaseDestroyingMutex();

  // Ends every other process of this user with the same executable name (ignoring case), except
  // `sparedPid`. Returns how many were ended.
  virtual int TerminateOthers(pid_t sparedPid);

  pid_t process_id() const { return processId_; }
  const std::string& executable_name() const { return executableName_; }

 private:
  static bool ReleaseAndClose(std::unique_ptr<platform::NamedLock>& lock);
  // Waits briefly for a lock and gives it back at once: true when someone else holds it.
  static bool IsBusy(platform::NamedLock* lock);

  std::unique_ptr<platform::NamedLock> instanceMutex_;
  std::unique_ptr<platform::NamedLock> mainFormMutex_;
  std::unique_ptr<platform::NamedLock> destroyingMutex_;
  const pid_t processId_;
  const std::string executableName_;
  base::ThreadChecker threadChecker_;
};

}  // namespace app

#endif  // APP_SINGLE_INSTANCE_GUARD_H_
