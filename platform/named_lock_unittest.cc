/*
 * Tests NamedLock from several threads and from a forked child: a held lock times out for others
 * and only its holder releases it, a blocked wait ends when the holder lets go, a lock left by a
 * dead process or an ended thread is reported abandoned and is usable afterwards, and unusable
 * names give a lock that fails. Each test gets a name of its own from the fixture, which removes
 * the lock's shared memory afterwards.
 */
#include "platform/named_lock.h"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/shm_util_posix.h"
#include "tests/support/wait_until.h"

namespace platform {
namespace {

using base::TimeDelta;

// The scheduler state of a thread of this process ('R', 'S', ...), or 0 when unknown.
char ThreadState(pid_t tid) {
  // A tid of 0 means the waiter has not stored its id yet; answering 0 keeps WaitUntil polling.
  if (tid == 0) {
    return 0;
  }
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may itself hold ')', so the last one is used: in "12 (a) b) S 1" the state
  // 'S' sits two characters after it.
  size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() ? text[paren + 2] : 0;
}

class NamedLockTest : public ::testing::Test {
 protected:
  NamedLockTest() {
    static std::atomic<int> counter{0};
    // The pid keeps concurrent test runs apart, and the counter keeps the tests of one run apart.
    name_ = "zemor-lock-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  }
  // NamedLock never removes its shared memory, so the fixture unlinks it to leave nothing behind.
  ~NamedLockTest() override { unlink(internal::SharedMemoryPath(name_).c_str()); }

  std::string name_;
};

TEST_F(NamedLockTest, HeldLockTimesOutForOthersAndOnlyTheHolderReleasesIt) {
  NamedLock mine(name_);
  ASSERT_TRUE(mine.IsValid());
  EXPECT_FALSE(mine.Release()) << "a lock nobody holds cannot be released";
  EXPECT_EQ(mine.Wait(TimeDelta(0)), LockWaitResult::kAcquired);
  // The error-checking mutex refuses a second lock by its own holder, which Wait reports as
  // kFailed.
  EXPECT_EQ(mine.Wait(TimeDelta(0)), LockWaitResult::kFailed) << "no recursion";

  std::thread other([&] {
    NamedLock theirs(name_);
    EXPECT_EQ(theirs.Wait(TimeDelta(0)), LockWaitResult::kTimedOut);
    EXPECT_EQ(theirs.Wait(TimeDelta(30)), LockWaitResult::kTimedOut);
    EXPECT_FALSE(theirs.Release()) << "releasing a lock held by another thread";
  });
  other.join();

  EXPECT_TRUE(mine.Release());
  EXPECT_FALSE(mine.Release());
  std::thread again([&] {
    NamedLock theirs(name_);
    EXPECT_EQ(theirs.Wait(TimeDelta(100)), LockWaitResult::kAcquired);
    EXPECT_TRUE(theirs.Release());
  });
  again.join();
}

TEST_F(NamedLockTest, WaitEndsWhenTheHolderReleases) {
  NamedLock mine(name_);
  ASSERT_EQ(mine.Wait(TimeDelta(0)), LockWaitResult::kAcquired);
  std::atomic<pid_t> waiterTid{0};
  std::atomic<bool> released{false};
  bool acquiredAfterRelease = false;
  LockWaitResult result = LockWaitResult::kFailed;
  std::thread waiter([&] {
    NamedLock theirs(name_);
    waiterTid = static_cast<pid_t>(syscall(SYS_gettid));
    result = theirs.Wait(TimeDelta(10000));
    // True only if the wait returned after the main thread set `released`, which happens before
    // the release.
    acquiredAfterRelease = released.load();
    theirs.Release();
  });
  // The waiter is blocked in the kernel (state S), not spinning or holding the lock.
  EXPECT_TRUE(test_support::WaitUntil([&] { return ThreadState(waiterTid) == 'S'; },
                                      std::chrono::seconds(10), "the waiter to block"));
  // Set before Release so that a waiter woken by the release must already see it.
  released = true;
  EXPECT_TRUE(mine.Release());
  waiter.join();
  EXPECT_EQ(result, LockWaitResult::kAcquired);
  EXPECT_TRUE(acquiredAfterRelease) << "the waiter got the lock while it was held";
}

TEST_F(NamedLockTest, LockOfADeadProcessIsAbandonedOnce) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    NamedLock lock(name_);
    // _exit skips the destructor, so the child dies still holding the lock.
    _exit(lock.Wait(TimeDelta(0)) == LockWaitResult::kAcquired ? 0 : 1);  // Dies holding it.
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  NamedLock lock(name_);
  EXPECT_EQ(lock.Wait(TimeDelta(100)), LockWaitResult::kAbandoned);
  EXPECT_TRUE(lock.Release());
  // After kAbandoned, Wait marked the mutex consistent, so ordinary waits succeed again.
  EXPECT_EQ(lock.Wait(TimeDelta(100)), LockWaitResult::kAcquired) << "usable again afterwards";
  EXPECT_TRUE(lock.Release());
}

TEST_F(NamedLockTest, LockOfAnEndedThreadIsAbandoned) {
  NamedLock* leaked = nullptr;
  std::thread holder([&] {
    // Not destroyed on this thread, so the thread really ends while holding the lock.
    leaked = new NamedLock(name_);
    EXPECT_EQ(leaked->Wait(TimeDelta(0)), LockWaitResult::kAcquired);
  });
  holder.join();
  NamedLock lock(name_);
  EXPECT_EQ(lock.Wait(TimeDelta(100)), LockWaitResult::kAbandoned);
  EXPECT_TRUE(lock.Release());
  // Deleted on another thread, so the destructor's Release fails and it only unmaps.
  delete leaked;
}

TEST_F(NamedLockTest, UnusableNamesGiveALockThatFails) {
  for (const char* bad : {"", "a/b"}) {
    SCOPED_TRACE(bad);
    NamedLock lock(bad);
    EXPECT_FALSE(lock.IsValid());
    EXPECT_EQ(lock.Wait(TimeDelta(10)), LockWaitResult::kFailed);
    EXPECT_FALSE(lock.Release());
  }
}

}  // namespace
}  // namespace platform
