/*
 * Publishes at most one ExitCallbackList through an atomic pointer. Constructing a second list
 * while one is published fails ZM_CHECK and aborts. The destructor drains the callbacks newest
 * first, and only then unpublishes the list, so Register still reaches it while callbacks run.
 */
#include "base/exit_callback_list.h"

#include <atomic>

#include "base/check.h"

namespace base {
namespace {

std::atomic<ExitCallbackList*> published{nullptr};

}  // namespace

ExitCallbackList::ExitCallbackList() {
  ExitCallbackList* expected = nullptr;
  ZM_CHECK(published.compare_exchange_strong(expected, this));
}

ExitCallbackList::~ExitCallbackList() {
  {
    std::scoped_lock lock(lock_);
    // The recursive lock lets a callback register another one on this list, and this loop then
    // runs that callback too.
    while (!callbacks_.empty()) {
      Callback callback = callbacks_.back();
      callbacks_.pop_back();
      callback();
    }
  }
  published.store(nullptr);
}

void ExitCallbackList::Register(Callback callback) {
  ExitCallbackList* list = published.load();
  if (!list || !callback) {
    return;
  }
  std::scoped_lock lock(list->lock_);
  list->callbacks_.push_back(callback);
}

bool ExitCallbackList::Exists() {
  return published.load() != nullptr;
}

}  // namespace base
