// The one owning pointer for COM-style interfaces, used on both sides of the library boundary:
// AddRef on copy, Release on reset. Not thread-safe itself; the referenced object's count is.

#ifndef ENGINE_INTERFACES_COM_PTR_H_
#define ENGINE_INTERFACES_COM_PTR_H_

#include <utility>

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Adds a reference to `p` (may be null).
  explicit ComPtr(T* p) : p_(p) {
    if (p_) {
      p_->AddRef();
    }
  }
  // Takes over a reference the caller already holds.
  static ComPtr Adopt(T* p) {
    ComPtr ptr;
    ptr.p_ = p;
    return ptr;
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }

  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) {
      p->Release();
    }
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what is held and exposes the slot.
  T** Receive() {
    Reset();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

#endif  // ENGINE_INTERFACES_COM_PTR_H_
