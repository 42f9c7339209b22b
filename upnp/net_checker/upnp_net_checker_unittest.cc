/*
 * Tests the checker with a fake address source and a manual owner loop. Each case sets the
 * addresses, waits until the checker thread has polled, then runs the loop so queued notifications
 * reach a counting observer. Two destruction tests check that a pending notification is dropped
 * and that the join does not wait out a long poll interval. One test checks the real address
 * enumeration.
 */
#include "upnp/net_checker/upnp_net_checker.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/manual_task_runner.h"

namespace upnp {
namespace {

using namespace std::chrono_literals;

// Addresses the test sets; counts how often the checker polled them.
class FakeAddresses {
 public:
  UPNPNetChecker::AddressSource Source() {
    // Runs on the checker thread. The count and the notify let the test thread learn that a poll
    // read the latest addresses.
    return [this] {
      std::scoped_lock lock(lock_);
      ++polls_;
      changed_.notify_all();
      return addresses_;
    };
  }
  void Set(std::vector<uint32_t> addresses) {
    std::scoped_lock lock(lock_);
    addresses_ = std::move(addresses);
  }
  // Waits until the checker has polled `count` more times (so it saw the last Set()).
  bool WaitForPolls(int count) {
    std::unique_lock lock(lock_);
    // The target is relative to the polls counted so far. The 5 s bound turns a stalled checker
    // into a failure instead of a hang.
    int target = polls_ + count;
    return changed_.wait_for(lock, 5s, [&] { return polls_ >= target; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<uint32_t> addresses_;
  int polls_ = 0;
};

class CountingObserver : public UPNPNetObserver {
 public:
  void OnNetWorkReset() override { ++resets; }
  int resets = 0;
};

TEST(UPNPNetCheckerTest, NotifiesOnlyForNewAddresses) {
  auto loop = base::ManualTaskRunner::Create();
  FakeAddresses fake;
  fake.Set({1});
  CountingObserver observer;
  UPNPNetChecker checker(fake.Source(), 10ms);
  checker.AddObserver(&observer);
  checker.StartCheck();

  // Each step is compared with the one before it. {1,2,3,4} after {1,2} adds two addresses yet
  // expects one reset, and {3} after {} is new because the empty poll replaced the known list.
  const struct {
    const char* what;
    std::vector<uint32_t> addresses;
    int resets;
  } kSteps[] = {
      {"unchanged after start", {1}, 0},    {"a new address", {1, 2}, 1},
      {"present in two cycles", {1, 2}, 0}, {"an address disappears", {1}, 0},
      {"it shows up again", {1, 2}, 1},     {"two new at once", {1, 2, 3, 4}, 1},
      {"enumeration gives nothing", {}, 0}, {"addresses are back", {3}, 1},
  };
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.what);
    fake.Set(step.addresses);
    // Two polls, not one: any poll counted after Set() reads the new list, but the comparison and
    // the posting happen after the source returns. Only the start of the next poll proves the
    // first one has finished.
    ASSERT_TRUE(fake.WaitForPolls(2));
    // Notifications run only inside RunUntilIdle(), so the count for each step starts from zero
    // here.
    observer.resets = 0;
    loop->RunUntilIdle();  // Notifications run on the owner's loop.
    EXPECT_EQ(observer.resets, step.resets);
  }
}

TEST(UPNPNetCheckerTest, NotificationPendingAtDestructionIsDropped) {
  auto loop = base::ManualTaskRunner::Create();
  FakeAddresses fake;
  CountingObserver observer;
  {
    // The checker starts with no addresses, so the address set next is new and its notification is
    // queued. Leaving the scope destroys the checker before the loop runs that notification.
    UPNPNetChecker checker(fake.Source(), 10ms);
    checker.AddObserver(&observer);
    checker.StartCheck();
    fake.Set({htonl(0xC0000201)});
    ASSERT_TRUE(fake.WaitForPolls(2));
    EXPECT_GE(loop->PendingTaskCount(), 1u);
  }
  loop->RunUntilIdle();
  // The queued task finds its weak pointer invalidated and never reaches the observer.
  EXPECT_EQ(observer.resets, 0);
}

TEST(UPNPNetCheckerTest, DestructionDoesNotWaitForThePollInterval) {
  auto loop = base::ManualTaskRunner::Create();
  FakeAddresses fake;
  // A poll interval far longer than the bound: a destructor that waits out the pending poll
  // takes the whole minute and fails.
  auto checker = std::make_unique<UPNPNetChecker>(fake.Source(), 60s);
  // The first poll is now a full minute away; reset() must drop it instead of waiting for it.
  checker->StartCheck();
  auto begin = std::chrono::steady_clock::now();
  checker.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
}

TEST(UPNPNetCheckerTest, CollectsNoLoopbackOrUnspecifiedAddress) {
  std::vector<uint32_t> addresses = UPNPNetChecker::CollectAddresses();
  for (uint32_t address : addresses) {
    EXPECT_NE(address, htonl(INADDR_LOOPBACK));
    EXPECT_NE(address, htonl(INADDR_ANY));
  }
  // Sorting and then adjacent_find checks that no address is listed twice.
  std::sort(addresses.begin(), addresses.end());
  EXPECT_EQ(std::adjacent_find(addresses.begin(), addresses.end()), addresses.end());
}

}  // namespace
}  // namespace upnp
