// The one bounded wait of the tests: polls a predicate until it holds or a timeout passes.
// Header-only, so that unit tests beside their code use it without linking the support library.
//
//   ASSERT_TRUE(test_support::WaitUntil([&] { return sink.Count() >= 2; }, 5s, "two events"));
//
// On timeout the result says what was awaited and for how long. The poll interval only bounds
// how late a change is seen; it never decides the outcome.
#ifndef TESTS_SUPPORT_WAIT_UNTIL_H_
#define TESTS_SUPPORT_WAIT_UNTIL_H_

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <thread>

namespace test_support {

inline constexpr std::chrono::milliseconds kPollInterval{10};

template <class Predicate>
::testing::AssertionResult WaitUntil(Predicate&& predicate,
                                     std::chrono::milliseconds timeout,
                                     std::string_view what = "the condition",
                                     std::chrono::milliseconds interval = kPollInterval) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (predicate()) {
      return ::testing::AssertionSuccess();
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return ::testing::AssertionFailure()
             << "timed out after " << timeout.count() << " ms waiting for " << what;
    }
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(interval, deadline - now));
  }
}

}  // namespace test_support

#endif  // TESTS_SUPPORT_WAIT_UNTIL_H_
