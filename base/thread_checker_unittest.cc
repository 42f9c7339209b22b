/*
 * Tests ThreadChecker's binding: first to the thread that creates it, then after DetachFromThread
 * to whichever thread checks first. It also tests that the debug-build macro stops the process on
 * a call from the wrong thread.
 */
#include "base/thread_checker.h"

#include <thread>

#include <gtest/gtest.h>

namespace base {
namespace {

bool CheckOnOtherThread(const ThreadChecker& checker) {
  bool valid = true;
  // The join happens before the return, so the thread's write to `valid` is visible here; the
  // result is the checker's answer on a thread it is not bound to.
  std::thread([&] { valid = checker.CalledOnValidThread(); }).join();
  return valid;
}

TEST(ThreadCheckerTest, BindsToItsCreatorOrAfterDetachToTheNextCaller) {
  ThreadChecker checker;
  EXPECT_TRUE(checker.CalledOnValidThread());
  EXPECT_FALSE(CheckOnOtherThread(checker));

  checker.DetachFromThread();
  bool boundThere = false;
  bool stillThere = false;
  std::thread([&] {
    // The first check on the new thread binds the detached checker there, and the second shows the
    // binding holds.
    boundThere = checker.CalledOnValidThread();
    stillThere = checker.CalledOnValidThread();
  }).join();
  EXPECT_TRUE(boundThere);
  EXPECT_TRUE(stillThere);
  EXPECT_FALSE(checker.CalledOnValidThread()) << "bound to the thread that checked first";
}

#if !defined(NDEBUG) && GTEST_HAS_DEATH_TEST
TEST(ThreadCheckerDeathTest, DebugBuildsStopOnAWrongThreadCall) {
  ThreadChecker checker;
  EXPECT_DEATH(std::thread([&] { ZM_DCHECK_CALLED_ON_VALID_THREAD(checker); }).join(), "");
}
#endif

}  // namespace
}  // namespace base
