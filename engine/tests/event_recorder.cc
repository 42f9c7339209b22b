/*
 * Stores each engine callback as a timestamped event under one mutex and wakes waiters through a
 * condition variable. Queries copy or scan the list under that lock. The wait methods pass
 * predicates that read events_ directly, because WaitUntil holds the lock while they run.
 */
#include "engine/tests/event_recorder.h"

#include <algorithm>

namespace zmplayer::testing {

// The lock is released before notifying, so a woken waiter can take it at once; the engine always
// gets S_OK.
HRESULT EventRecorder::Add(int slot, int64_t a, int64_t b) {
  {
    std::scoped_lock lock(lock_);
    events_.push_back({slot, a, b, std::chrono::steady_clock::now()});
  }
  changed_.notify_all();
  return S_OK;
}

std::vector<RecordedEvent> EventRecorder::Events() const {
  std::scoped_lock lock(lock_);
  return events_;
}

std::vector<int> EventRecorder::StateSlots() const {
  std::vector<int> slots;
  // Filters a copy from Events(), so the lock is not held during the scan.
  for (const RecordedEvent& e : Events()) {
    switch (e.slot) {
      case kStarted:
      case kOpened:
      case kPaused:
      case kPlaying:
      case kStopped:
      case kEnded:
      case kError:
      case kClosed:
        slots.push_back(e.slot);
        break;
      default:
        break;
    }
  }
  return slots;
}

size_t EventRecorder::Count(int slot) const {
  std::scoped_lock lock(lock_);
  return static_cast<size_t>(std::count_if(
      events_.begin(), events_.end(), [slot](const RecordedEvent& e) { return e.slot == slot; }));
}

int64_t EventRecorder::LastValue(int slot, bool second) const {
  std::scoped_lock lock(lock_);
  for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
    if (it->slot == slot) {
      return second ? it->b : it->a;
    }
  }
  // -1 when no event of that slot was recorded.
  return -1;
}

bool EventRecorder::WaitUntil(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
  std::unique_lock lock(lock_);
  // wait_for with a predicate tests `done` before sleeping and after each wake, and returns the
  // predicate's last answer on timeout.
  return changed_.wait_for(lock, timeout, done);
}

bool EventRecorder::WaitFor(int slot, size_t count, std::chrono::milliseconds timeout) {
  return WaitUntil(
      [&] {
        return static_cast<size_t>(std::count_if(
                   events_.begin(), events_.end(),
                   [slot](const RecordedEvent& e) { return e.slot == slot; })) >= count;
      },
      timeout);
}

bool EventRecorder::WaitForPosition(int64_t position, std::chrono::milliseconds timeout) {
  return WaitUntil(
      [&] {
        for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
          if (it->slot == kPosition) {
            // Only the newest position report counts, so a lower report arriving after a higher
            // one makes the condition false again.
            return it->b >= position;
          }
        }
        return false;
      },
      timeout);
}

}  // namespace zmplayer::testing
