// A small owning pointer for COM-style interfaces: AddRef on copy, Release on reset.
// Not thread-safe itself; the referenced object's count is.

#ifndef ENGINE_COM_PTR_H_
#define ENGINE_COM_PTR_H_

#include <utility>

namespace zmplayer {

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

 private:
  T* p_ = nullptr;
};

}  // namespace zmplayer

#endif  // ENGINE_COM_PTR_H_
