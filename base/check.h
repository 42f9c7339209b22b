#ifndef BASE_CHECK_H_
#define BASE_CHECK_H_

namespace base::internal {
[[noreturn]] void CheckFailed(const char* condition, const char* file, int line);
}  // namespace base::internal

// Invariants that must hold in release builds too.
#define ZM_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::base::internal::CheckFailed(#condition, __FILE__, __LINE__))

// Expensive or debug-only invariants.
#ifdef NDEBUG
#define ZM_DCHECK(condition) static_cast<void>(sizeof(!(condition)))
#else
#define ZM_DCHECK(condition) ZM_CHECK(condition)
#endif

#endif  // BASE_CHECK_H_
