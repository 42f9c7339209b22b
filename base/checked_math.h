#ifndef BASE_CHECKED_MATH_H_
#define BASE_CHECKED_MATH_H_

// Integer arithmetic for values that come from outside (SOAP arguments, metadata, wire headers):
// checked forms that report overflow and saturating forms that clamp to the type's range, so that
// no input can reach signed overflow. Pure; any thread.

#include <charconv>
#include <concepts>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

namespace base {

// a + b and a * b, or nullopt when the result does not fit in T.
template <std::integral T>
constexpr std::optional<T> CheckedAdd(T a, T b) {
  T result;
  if (__builtin_add_overflow(a, b, &result)) {
    return std::nullopt;
  }
  return result;
}
template <std::integral T>
constexpr std::optional<T> CheckedMul(T a, T b) {
  T result;
  if (__builtin_mul_overflow(a, b, &result)) {
    return std::nullopt;
  }
  return result;
}

// a + b and a * b, clamped to T's range.
template <std::integral T>
constexpr T SaturatingAdd(T a, T b) {
  T result;
  if (!__builtin_add_overflow(a, b, &result)) {
    return result;
  }
  // Only two values of the same sign overflow; the sign of either tells the direction.
  return b < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}
template <std::integral T>
constexpr T SaturatingMul(T a, T b) {
  T result;
  if (!__builtin_mul_overflow(a, b, &result)) {
    return result;
  }
  return (a < 0) != (b < 0) ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}

// `value` converted to To, clamped to To's range.
template <std::integral To, std::integral From>
constexpr To SaturatedCast(From value) {
  if (std::cmp_less(value, std::numeric_limits<To>::min())) {
    return std::numeric_limits<To>::min();
  }
  if (std::cmp_greater(value, std::numeric_limits<To>::max())) {
    return std::numeric_limits<To>::max();
  }
  return static_cast<To>(value);
}

// std::from_chars in base 10, except that a number too large for T gives T's maximum (or
// minimum, for a negative one) instead of leaving `value` untouched. `ec` is then success.
template <std::integral T>
std::from_chars_result SaturatingFromChars(const char* first, const char* last, T& value) {
  std::from_chars_result result = std::from_chars(first, last, value);
  if (result.ec == std::errc::result_out_of_range) {
    value = first != last && *first == '-' ? std::numeric_limits<T>::min()
                                           : std::numeric_limits<T>::max();
    result.ec = std::errc();
  }
  return result;
}

}  // namespace base

#endif  // BASE_CHECKED_MATH_H_
