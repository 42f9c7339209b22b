#ifndef BASE_MEDIA_TIME_H_
#define BASE_MEDIA_TIME_H_

#include <cstdint>

namespace base {

// Positions and durations inside the program: signed 64-bit counts of 100 ns.
using MediaTime = int64_t;

inline constexpr MediaTime kMediaTimeUnitsPerSecond = 10'000'000;
inline constexpr MediaTime kMediaTimeUnitsPerMillisecond = 10'000;

constexpr MediaTime MediaTimeFromSeconds(int64_t seconds) {
  return seconds * kMediaTimeUnitsPerSecond;
}
constexpr MediaTime MediaTimeFromMilliseconds(int64_t ms) {
  return ms * kMediaTimeUnitsPerMillisecond;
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
