#ifndef BASE_WEAK_PTR_H_
#define BASE_WEAK_PTR_H_

#include <atomic>
#include <memory>

namespace base {

// A non-owning reference that turns null once its factory is invalidated or destroyed.
// Check and dereference it on the thread that owns the target (the target's task runner);
// PostTask() with a WeakPtr target does exactly that, which drops tasks whose target has gone.
template <class T>
class WeakPtr {
 public:
  WeakPtr() = default;
  WeakPtr(std::nullptr_t) {}  // NOLINT(google-explicit-constructor)

  T* get() const { return (flag_ && flag_->load(std::memory_order_acquire)) ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }

 private:
  template <class U>
  friend class WeakPtrFactory;
  WeakPtr(std::shared_ptr<std::atomic<bool>> flag, T* ptr) : flag_(std::move(flag)), ptr_(ptr) {}

  std::shared_ptr<std::atomic<bool>> flag_;
  T* ptr_ = nullptr;
};

// Hands out WeakPtrs to one object. Make it the last member of its owner, so that it is
// invalidated before the other members are destroyed.
template <class T>
class WeakPtrFactory {
 public:
  explicit WeakPtrFactory(T* ptr) : ptr_(ptr) {}
  ~WeakPtrFactory() { InvalidateWeakPtrs(); }
  WeakPtrFactory(const WeakPtrFactory&) = delete;
  WeakPtrFactory& operator=(const WeakPtrFactory&) = delete;

  WeakPtr<T> GetWeakPtr() {
    if (!flag_) {
      flag_ = std::make_shared<std::atomic<bool>>(true);
    }
    return WeakPtr<T>(flag_, ptr_);
  }

  void InvalidateWeakPtrs() {
    if (flag_) {
      flag_->store(false, std::memory_order_release);
      flag_.reset();
    }
  }

  bool HasWeakPtrs() const { return flag_ && flag_.use_count() > 1; }

 private:
  T* ptr_;
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace base

#endif  // BASE_WEAK_PTR_H_
