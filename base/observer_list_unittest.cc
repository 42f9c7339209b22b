/*
 * Exercises ObserverList with Recorder observers that log id*100+value and can run an action from
 * inside their callback. The tests cover duplicate adds, and removal, addition and clearing while
 * a notification pass is running.
 */
#include "base/observer_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace base {
namespace {

class Observer {
 public:
  virtual ~Observer() = default;
  virtual void OnEvent(int value) = 0;
};

class Recorder : public Observer {
 public:
  explicit Recorder(std::vector<int>* log, int id) : log_(log), id_(id) {}
  void OnEvent(int value) override {
    // Observer 2 receiving 1 logs 201, so a single number shows both who was called and with which
    // value.
    log_->push_back(id_ * 100 + value);
    // The action runs after logging, so an observer that removes itself still has its own call
    // recorded.
    if (action_) {
      action_();
    }
  }
  std::function<void()> action_;

 private:
  std::vector<int>* log_;
  int id_;
};

TEST(ObserverListTest, DuplicateAddIsIgnored) {
  std::vector<int> log;
  Recorder a(&log, 1);
  ObserverList<Observer> list;
  list.AddObserver(&a);
  list.AddObserver(&a);
  list.Notify(&Observer::OnEvent, 7);
  EXPECT_EQ(log, (std::vector<int>{107}));
}

TEST(ObserverListTest, RemovalWhileNotifyingSkipsTheRemovedObserver) {
  std::vector<int> log;
  Recorder a(&log, 1), b(&log, 2), c(&log, 3);
  ObserverList<Observer> list;
  list.AddObserver(&a);
  list.AddObserver(&b);
  list.AddObserver(&c);
  // a removes itself and c during the pass; b still runs, c does not.
  a.action_ = [&] {
    // These removals happen during the pass, so the slots are set to null rather than erased, and
    // c's slot is null when the loop reaches it.
    list.RemoveObserver(&a);
    list.RemoveObserver(&c);
  };
  list.Notify(&Observer::OnEvent, 1);
  EXPECT_EQ(log, (std::vector<int>{101, 201}));
  log.clear();
  // The nulls were compacted after the first pass, so only b is left.
  list.Notify(&Observer::OnEvent, 2);
  EXPECT_EQ(log, (std::vector<int>{202}));
  EXPECT_FALSE(list.HasObserver(&a));
  EXPECT_TRUE(list.HasObserver(&b));
}

TEST(ObserverListTest, ObserverAddedDuringAPassIsNotifiedInThatPass) {
  std::vector<int> log;
  Recorder a(&log, 1), b(&log, 2);
  ObserverList<Observer> list;
  list.AddObserver(&a);
  // AddObserver appends during the pass, and the index-based loop reaches the new slot before the
  // pass ends.
  a.action_ = [&] { list.AddObserver(&b); };
  list.Notify(&Observer::OnEvent, 5);
  EXPECT_EQ(log, (std::vector<int>{105, 205}));
}

TEST(ObserverListTest, ClearWhileNotifyingStopsThePass) {
  std::vector<int> log;
  Recorder a(&log, 1), b(&log, 2);
  ObserverList<Observer> list;
  list.AddObserver(&a);
  list.AddObserver(&b);
  // Clear() during a pass sets every slot to null, so b is skipped; empty() counts only non-null
  // entries.
  a.action_ = [&] { list.Clear(); };
  list.Notify(&Observer::OnEvent, 1);
  EXPECT_EQ(log, (std::vector<int>{101}));
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace base
