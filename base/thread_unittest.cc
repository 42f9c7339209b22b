/*
 * Tests Thread's posting order, its thread name and what Stop does on a real thread, the PostTask
 * overload with a WeakPtr target, and ManualTaskRunner's simulated clock. Real-thread tests wait
 * on a WaitableEvent with a 5 s limit, so a hang fails the test instead of blocking it.
 * ManualTaskRunner tests advance time with FastForwardBy and never sleep.
 */
#include "base/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/manual_task_runner.h"
#include "base/waitable_event.h"
#include "base/weak_ptr.h"

namespace base {
namespace {

using std::chrono::milliseconds;

TEST(ThreadTest, RunsTasksInPostingOrderOnANamedThread) {
  Thread thread("Zemor dlna downloader");
  ASSERT_TRUE(thread.Start());
  std::mutex lock;
  std::vector<int> order;
  std::string name;
  bool onThread = false;
  WaitableEvent done;
  // Fifty tasks from one poster must run in posting order. The mutex guards `order` because the
  // worker writes it while tasks run; this thread reads it only after Stop().
  for (int i = 0; i < 50; ++i) {
    thread.task_runner()->PostTask(FROM_HERE("ThreadTest::Post"), [&, i] {
      std::scoped_lock l(lock);
      order.push_back(i);
    });
  }
  thread.task_runner()->PostTask(FROM_HERE("ThreadTest::Name"), [&] {
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
    name = buffer;
    // Evaluated inside the task, so both answers come from the worker thread itself.
    onThread = CurrentTaskRunner() == thread.task_runner() &&
               thread.task_runner()->BelongsToCurrentThread();
    done.Signal();
  });
  ASSERT_TRUE(done.TimedWait(milliseconds(5000)));
  EXPECT_EQ(name, "Zemor dlna down");  // Cut to the 15 bytes Linux allows.
  EXPECT_TRUE(onThread);
  EXPECT_FALSE(thread.task_runner()->BelongsToCurrentThread());
  thread.Stop();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(order[i], i);
  }
}

TEST(ThreadTest, StopRunsQueuedAndDueTasksAndDropsLaterOnes) {
  Thread thread("stop test");
  ASSERT_TRUE(thread.Start());
  std::atomic<int> ran{0};
  std::atomic<bool> lateRan{false};
  auto runner = thread.task_runner();
  WaitableEvent gate;
  // The gate task holds the worker until all ten increments and the delayed task are queued, so
  // Stop meets a known mix of queued and not-yet-due work.
  runner->PostTask(FROM_HERE("ThreadTest::Gate"), [&] { gate.Wait(); });
  for (int i = 0; i < 10; ++i) {
    runner->PostTask(FROM_HERE("ThreadTest::Queued"), [&] { ++ran; });
  }
  runner->PostDelayedTask(
      FROM_HERE("ThreadTest::Late"), [&] { lateRan = true; }, milliseconds(60'000));
  gate.Signal();
  thread.Stop();
  EXPECT_EQ(ran.load(), 10);
  EXPECT_FALSE(lateRan.load());
  // The runner copy outlives Stop, and posting through it afterwards answers false instead of
  // running the task.
  EXPECT_FALSE(runner->PostTask(FROM_HERE("ThreadTest::AfterStop"), [] {}));
  thread.Stop();  // A second Stop is a no-op.
}

TEST(ThreadTest, DelayedTasksRunByDueTimeThenPostingOrder) {
  Thread thread("delay test");
  ASSERT_TRUE(thread.Start());
  std::mutex lock;
  std::vector<std::string> order;
  WaitableEvent done;
  auto record = [&](const char* what) {
    std::scoped_lock l(lock);
    order.emplace_back(what);
  };
  auto runner = thread.task_runner();
  // Posted out of order: c at 60 ms, a and b both at 20 ms, then an immediate task. The expected
  // order is now, a, b, c: the undelayed task first, then by due time, with a before b because
  // equal due times keep posting order.
  runner->PostDelayedTask(
      FROM_HERE("T::c"),
      [&] {
        record("c");
        done.Signal();
      },
      milliseconds(60));
  runner->PostDelayedTask(
      FROM_HERE("T::a"), [&] { record("a"); }, milliseconds(20));
  runner->PostDelayedTask(
      FROM_HERE("T::b"), [&] { record("b"); }, milliseconds(20));
  runner->PostTask(FROM_HERE("T::now"), [&] { record("now"); });
  ASSERT_TRUE(done.TimedWait(milliseconds(5000)));
  thread.Stop();
  EXPECT_EQ(order, (std::vector<std::string>{"now", "a", "b", "c"}));
}

// Holds its own WeakPtrFactory, so destroying a Target invalidates the WeakPtrs handed out for it.
struct Target {
  int calls = 0;
  WeakPtrFactory<Target> weakFactory{this};
};

TEST(TaskRunnerTest, TaskForADestroyedTargetIsDropped) {
  auto runner = ManualTaskRunner::Create();
  auto alive = std::make_unique<Target>();
  auto gone = std::make_unique<Target>();
  int goneCalls = 0;
  PostTask(FROM_HERE("Target::Alive"), runner, alive->weakFactory.GetWeakPtr(),
           [](Target* t) { ++t->calls; });
  PostTask(FROM_HERE("Target::Gone"), runner, gone->weakFactory.GetWeakPtr(),
           [&goneCalls](Target*) { ++goneCalls; });
  // Destroying the target before the runner runs makes its WeakPtr null, so that task is dropped
  // without calling its function.
  gone.reset();
  runner->RunUntilIdle();
  EXPECT_EQ(alive->calls, 1);
  EXPECT_EQ(goneCalls, 0);
}

TEST(ManualTaskRunnerTest, FastForwardRunsDelayedWorkWithoutSleeping) {
  auto runner = ManualTaskRunner::Create();
  EXPECT_EQ(CurrentTaskRunner(), runner);
  std::vector<int> ran;
  const TimeTicks start = runner->Now();
  runner->PostDelayedTask(
      FROM_HERE("T::ten"),
      [&] {
        ran.push_back(10'000);
        // Work posted from a task runs when its own time comes, within the same fast-forward.
        runner->PostDelayedTask(
            FROM_HERE("T::chained"), [&] { ran.push_back(10'500); }, milliseconds(500));
      },
      milliseconds(10'000));
  runner->PostDelayedTask(
      FROM_HERE("T::half"), [&] { ran.push_back(500); }, milliseconds(500));

  // At 499 ms nothing is due. The next 1 ms reaches the 500 ms task exactly, so a task runs once
  // the clock equals its due time.
  runner->FastForwardBy(milliseconds(499));
  EXPECT_TRUE(ran.empty());
  runner->FastForwardBy(milliseconds(1));
  EXPECT_EQ(ran, (std::vector<int>{500}));
  // Advancing to 10,500 ms runs the 10,000 ms task. The task it posts falls due at 10,500 ms and
  // runs inside the same advance.
  runner->FastForwardBy(milliseconds(10'000));
  EXPECT_EQ(ran, (std::vector<int>{500, 10'000, 10'500}));
  EXPECT_EQ(runner->Now() - start, milliseconds(10'500));
  EXPECT_EQ(runner->PendingTaskCount(), 0u);
}

// A delay beyond the clock's range is due at the end of time: no overflow, never run early.
TEST(ManualTaskRunnerTest, HugeDelaysSaturate) {
  auto runner = ManualTaskRunner::Create();
  int ran = 0;
  // Only the smallest delay is expected to run within one simulated day; the other two stay
  // pending instead of wrapping to a past due time.
  for (TimeDelta delay : {TimeDelta::max(), TimeDelta(922'337'203'685'478), TimeDelta(1)}) {
    runner->PostDelayedTask(
        FROM_HERE("T::far"), [&] { ++ran; }, delay);
  }
  runner->FastForwardBy(milliseconds(24 * 3600 * 1000));
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(runner->PendingTaskCount(), 2u);
}

}  // namespace
}  // namespace base
