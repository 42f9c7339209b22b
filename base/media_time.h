#ifndef BASE_MEDIA_TIME_H_
#define BASE_MEDIA_TIME_H_

#include <cstdint>

#include "base/checked_math.h"

namespace base {

// Positions and durations inside the program: signed 64-bit counts of 100 ns.
using MediaTime = int64_t;

inline constexpr MediaTime kMediaTimeUnitsPerSecond = 10'000'000;
inline constexpr MediaTime kMediaTimeUnitsPerMillisecond = 10'000;

// Saturating: a count beyond what 64 bits of 100 ns hold (about 29 000 years) becomes the largest
// (or smallest) MediaTime, which every player treats as past the end.
constexpr MediaTime MediaTimeFromSeconds(int64_t seconds) {
  return SaturatingMul(seconds, kMediaTimeUnitsPerSecond);
}
constexpr MediaTime MediaTimeFromMilliseconds(int64_t ms) {
  return SaturatingMul(ms, kMediaTimeUnitsPerMillisecond);
}
// Whole seconds, truncated toward zero.
constexpr int64_t MediaTimeToSeconds(MediaTime t) {
  return t / kMediaTimeUnitsPerSecond;
}
constexpr int64_t MediaTimeToMilliseconds(MediaTime t) {
  return t / kMediaTimeUnitsPerMillisecond;
}

}  // namespace base

#endif  // BASE_MEDIA_TIME_H_
