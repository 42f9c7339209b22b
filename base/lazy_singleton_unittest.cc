/*
 * Tests LazySingleton together with the exit lists. Each test points the shared destroyed log at a
 * local vector, creates Named<N> singletons, and then checks which destructors ran and in what
 * order. Each N is a separate type, so each test has its own process-wide word and never sees
 * another test's instance.
 */
#include "base/lazy_singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/at_exit.h"
#include "base/exit_callback_list.h"

namespace base {
namespace {

// Null outside a test, so a destructor that runs after a test's log is gone records nothing.
std::vector<std::string>* destroyed = nullptr;
std::atomic<int> constructions{0};

template <int N>
struct Named {
  Named() {
    // Counts constructions, so the concurrent test can check that only one racing caller built the
    // object.
    ++constructions;
    // Slow construction widens the window in which other callers must wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(N == 0 ? 20 : 0));
  }
  ~Named() {
    if (destroyed) {
      destroyed->push_back("named" + std::to_string(N));
    }
  }
};

TEST(LazySingletonTest, ConcurrentFirstUseConstructsOnce) {
  std::vector<std::string> log;
  destroyed = &log;
  constructions = 0;
  {
    ExitCallbackList exitList;
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so no lock is needed, and join() makes the writes
    // visible here.
    std::vector<Named<0>*> seen(8, nullptr);
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&seen, i] { seen[i] = LazySingleton<Named<0>>::Get(); });
    }
    for (auto& t : threads) {
      t.join();
    }
    EXPECT_EQ(constructions.load(), 1);
    for (auto* p : seen) {
      EXPECT_NE(p, nullptr);
      EXPECT_EQ(p, seen[0]);
    }
  }
  // Destroying exitList ran the registered Destroy once, which also cleared the word, as the next
  // check shows.
  EXPECT_EQ(log, (std::vector<std::string>{"named0"}));
  EXPECT_EQ(LazySingleton<Named<0>>::GetIfExists(), nullptr);
  destroyed = nullptr;
}

TEST(LazySingletonTest, ExitListsDestroyNewestFirst) {
  std::vector<std::string> log;
  destroyed = &log;
  {
    AtExitManager atExit;
    {
      ExitCallbackList exitList;
      // Named<1> and Named<3> register with exitList, and Named<2> and Named<4> with atExit, so
      // each list's order can be read from the log separately.
      LazySingleton<Named<1>>::Get();
      LazySingleton<Named<2>, ExitList::kAtExitManager>::Get();
      LazySingleton<Named<3>>::Get();
      LazySingleton<Named<4>, ExitList::kAtExitManager>::Get();
    }
    // The program's list goes first (newest first), then the at-exit manager's.
    EXPECT_EQ(log, (std::vector<std::string>{"named3", "named1"}));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"named3", "named1", "named4", "named2"}));
  destroyed = nullptr;
}

TEST(LazySingletonTest, WithoutAListTheRegistrationIsDropped) {
  std::vector<std::string> log;
  destroyed = &log;
  EXPECT_FALSE(ExitCallbackList::Exists());
  Named<5>* instance = LazySingleton<Named<5>>::Get();
  ASSERT_NE(instance, nullptr);
  {
    ExitCallbackList exitList;  // Created later: it does not know the instance.
  }
  // The instance was created while no ExitCallbackList existed, and the list made later never
  // destroyed it.
  EXPECT_TRUE(log.empty());
  // The word was never cleared, so Get() returns the first instance rather than building a new
  // one.
  EXPECT_EQ(LazySingleton<Named<5>>::Get(), instance);
  LazySingleton<Named<5>>::Destroy();
  EXPECT_EQ(log, (std::vector<std::string>{"named5"}));
  destroyed = nullptr;
}

}  // namespace
}  // namespace base
