#ifndef DLNA_PLAYBACK_CONTROL_COM_REF_H_
#define DLNA_PLAYBACK_CONTROL_COM_REF_H_

#include <utility>

namespace dlna {

// Holds one reference to a COM-style object (AddRef/Release). Not thread-safe itself; the object's
// count is.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  // Adds a reference to `ptr`.
  explicit ComRef(T* ptr) : ptr_(ptr) {
    if (ptr_) {
      ptr_->AddRef();
    }
  }
  // Takes over a reference the caller already holds.
  static ComRef Adopt(T* ptr) {
    ComRef ref;
    ref.ptr_ = ptr;
    return ref;
  }
  ComRef(const ComRef& other) : ComRef(other.ptr_) {}
  ComRef(ComRef&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComRef() { Reset(); }

  void Reset() {
    if (T* ptr = std::exchange(ptr_, nullptr)) {
      ptr->Release();
    }
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // For out-parameters: releases what is held and exposes the slot.
  T** Receive() {
    Reset();
    return &ptr_;
  }

 private:
  T* ptr_ = nullptr;
};

}  // namespace dlna

#endif  // DLNA_PLAYBACK_CONTROL_COM_REF_H_
