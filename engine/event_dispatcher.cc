/*
 * Runs posted tasks and a periodic tick on one thread over a State that the dispatcher and the
 * thread share through a shared_ptr, so the thread never depends on the dispatcher staying alive.
 * Post appends under the lock and wakes the thread; Run pops one task at a time, gives queued
 * tasks priority over the tick, and otherwise sleeps until the tick's deadline or a wake.
 */
#include "engine/event_dispatcher.h"

#include <pthread.h>

#include <utility>

namespace zmplayer {

EventDispatcher::EventDispatcher(Task tick, std::chrono::milliseconds period)
    : state_(std::make_shared<State>()) {
  state_->tick = std::move(tick);
  state_->period = period;
  thread_ = std::thread(&EventDispatcher::Run, state_);
}

EventDispatcher::~EventDispatcher() {
  Shutdown();
}

void EventDispatcher::Post(Task task) {
  {
    std::scoped_lock lock(state_->lock);
    if (state_->quit) {
      return;
    }
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

void EventDispatcher::Shutdown() {
  std::deque<Task> dropped;
  {
    std::scoped_lock lock(state_->lock);
    state_->quit = true;
    dropped.swap(state_->tasks);
  }
  state_->wake.notify_one();
  if (!thread_.joinable()) {
    return;
  }
  // A thread cannot join itself, so on the event thread it detaches instead; Run keeps its own
  // State reference until it returns.
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void EventDispatcher::Run(std::shared_ptr<State> state) {
  pthread_setname_np(pthread_self(), "zmplayer events");
  auto nextTick = std::chrono::steady_clock::now() + state->period;
  std::unique_lock lock(state->lock);
  while (!state->quit) {
    if (!state->tasks.empty()) {
      Task task = std::move(state->tasks.front());
      state->tasks.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // Drops captures outside the lock.
      lock.lock();
      continue;
    }
    if (std::chrono::steady_clock::now() >= nextTick) {
      // The next deadline counts from now, not from the missed one, so a late tick is not followed
      // by a burst of catch-up ticks.
      nextTick = std::chrono::steady_clock::now() + state->period;
      lock.unlock();
      state->tick();
      lock.lock();
      continue;
    }
    state->wake.wait_until(lock, nextTick);
  }
}

}  // namespace zmplayer
