#ifndef BASE_CLOCK_H_
#define BASE_CLOCK_H_

#include <chrono>

namespace base {

using TimeTicks = std::chrono::steady_clock::time_point;
using TimeDelta = std::chrono::milliseconds;

// The time seam: loops read "now" through a Clock, so tests can drive delayed work
// (ManualTaskRunner) without sleeping.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimeTicks Now() const = 0;
};

// The process-wide steady clock.
const Clock* RealClock();

}  // namespace base

#endif  // BASE_CLOCK_H_
