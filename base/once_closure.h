#ifndef BASE_ONCE_CLOSURE_H_
#define BASE_ONCE_CLOSURE_H_

#include <memory>
#include <type_traits>
#include <utility>

#include "base/check.h"

namespace base {

// A task: a callable run at most once, then destroyed. Move-only, so it may own move-only
// captures (a std::unique_ptr) and is never copied by accident; a moved-from or default-made
// closure is empty. Not thread-safe itself; a task runner hands it from thread to thread.
class OnceClosure {
 public:
  OnceClosure() = default;
  template <class F,
            class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, OnceClosure> &&
                                     std::is_invocable_v<std::decay_t<F>&>>>
  OnceClosure(F&& f)  // NOLINT(google-explicit-constructor): lambdas convert implicitly.
      : holder_(std::make_unique<Holder<std::decay_t<F>>>(std::forward<F>(f))) {}
  OnceClosure(OnceClosure&&) noexcept = default;
  OnceClosure& operator=(OnceClosure&&) noexcept = default;
  OnceClosure(const OnceClosure&) = delete;
  OnceClosure& operator=(const OnceClosure&) = delete;
  ~OnceClosure() = default;

  explicit operator bool() const { return holder_ != nullptr; }

  // Runs the callable and destroys it (with its captures) before returning; the closure is empty
  // afterwards. Must not be empty.
  void operator()() {
    ZM_CHECK(holder_ != nullptr);
    std::unique_ptr<HolderBase> holder = std::move(holder_);
    holder->Run();
  }

 private:
  struct HolderBase {
    virtual ~HolderBase() = default;
    virtual void Run() = 0;
  };
  template <class F>
  struct Holder final : HolderBase {
    explicit Holder(F&& f) : f_(std::move(f)) {}
    explicit Holder(const F& f) : f_(f) {}
    void Run() override { f_(); }
    F f_;
  };

  std::unique_ptr<HolderBase> holder_;
};

}  // namespace base

#endif  // BASE_ONCE_CLOSURE_H_
