#ifndef BASE_OBSERVER_LIST_H_
#define BASE_OBSERVER_LIST_H_

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace base {

// A list of observers that tolerates removal while it is being notified: a removal during a
// notification clears the slot (skipped for the rest of the pass) and the list is compacted when
// the outermost pass ends. Observers added during a pass are notified in the same pass.
// Adding an observer that is already in the list does nothing.
//
// The list's lock is held while observers are called, so that once RemoveObserver() returns on one
// thread, a notification running on another thread can no longer reach the removed observer.
// The lock is recursive: observers may add or remove (themselves or others) from inside a callback.
template <class Observer>
class ObserverList {
 public:
  ObserverList() = default;
  ObserverList(const ObserverList&) = delete;
  ObserverList& operator=(const ObserverList&) = delete;

  void AddObserver(Observer* observer) {
    std::scoped_lock lock(lock_);
    if (observer && std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
      observers_.push_back(observer);
    }
  }

  void RemoveObserver(Observer* observer) {
    std::scoped_lock lock(lock_);
    auto it = std::find(observers_.begin(), observers_.end(), observer);
    if (it == observers_.end()) {
      return;
    }
    if (notifyDepth_ > 0) {
      *it = nullptr;
    } else {
      observers_.erase(it);
    }
  }

  bool HasObserver(const Observer* observer) const {
    std::scoped_lock lock(lock_);
    return std::find(observers_.begin(), observers_.end(), observer) != observers_.end();
  }

  void Clear() {
    std::scoped_lock lock(lock_);
    if (notifyDepth_ > 0) {
      std::fill(observers_.begin(), observers_.end(), nullptr);
    } else {
      observers_.clear();
    }
  }

  bool empty() const {
    std::scoped_lock lock(lock_);
    return std::none_of(observers_.begin(), observers_.end(), [](auto* o) { return o != nullptr; });
  }

  // Calls f(observer) for each observer.
  template <class F>
  void ForEach(F&& f) {
    std::scoped_lock lock(lock_);
    ++notifyDepth_;
    // Index-based: observers added during the pass grow the vector.
    for (size_t i = 0; i < observers_.size(); ++i) {
      if (Observer* o = observers_[i]) {
        f(o);
      }
    }
    if (--notifyDepth_ == 0) {
      observers_.erase(std::remove(observers_.begin(), observers_.end(), nullptr), observers_.end());
    }
  }

  // Notify(&Observer::OnSomething, args...)
  template <class Method, class... Args>
  void Notify(Method method, const Args&... args) {
    ForEach([&](Observer* o) { (o->*method)(args...); });
  }

 private:
  mutable std::recursive_mutex lock_;
  std::vector<Observer*> observers_;  // Guarded by lock_; null = removed during a pass.
  int notifyDepth_ = 0;               // Guarded by lock_.
};

}  // namespace base

#endif  // BASE_OBSERVER_LIST_H_
