/*
 * Keeps a process-wide pointer to the newest AtExitManager. Constructing a manager pushes it in
 * front of the previous one. Its destructor runs the current manager's callbacks newest first,
 * then restores the manager it replaced, so managers must be destroyed in the reverse order of
 * their creation.
 */
#include "base/at_exit.h"

#include <atomic>
#include <utility>

namespace base {
namespace {

std::atomic<AtExitManager*> current{nullptr};

}  // namespace

AtExitManager::AtExitManager() : previous_(current.exchange(this)) {}

AtExitManager::~AtExitManager() {
  ProcessCallbacksNow();
  current.store(previous_);
}

void AtExitManager::RegisterCallback(Callback callback) {
  AtExitManager* manager = current.load();
  if (!manager || !callback) {
    return;
  }
  std::scoped_lock lock(manager->lock_);
  manager->callbacks_.push_back(std::move(callback));
}

void AtExitManager::ProcessCallbacksNow() {
  AtExitManager* manager = current.load();
  if (!manager) {
    return;
  }
  std::scoped_lock lock(manager->lock_);
  // Each callback is popped before it runs. Because the lock is recursive, a callback may register
  // another one, which this same loop then runs.
  while (!manager->callbacks_.empty()) {
    Callback callback = std::move(manager->callbacks_.back());
    manager->callbacks_.pop_back();
    callback();
  }
}

bool AtExitManager::Exists() {
  return current.load() != nullptr;
}

}  // namespace base
