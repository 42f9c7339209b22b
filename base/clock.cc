/*
 * Provides the real Clock: a function-local static SteadyClock that reads
 * std::chrono::steady_clock. It is built on first use, and every call returns the same pointer.
 */
#include "base/clock.h"

namespace base {
namespace {

class SteadyClock : public Clock {
 public:
  TimeTicks Now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const Clock* RealClock() {
  static const SteadyClock clock;
  return &clock;
}

}  // namespace base
