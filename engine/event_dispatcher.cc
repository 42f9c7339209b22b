#include "engine/event_dispatcher.h"

#include <pthread.h>

#include <utility>

namespace zmplayer {

EventDispatcher::EventDispatcher(Task tick, std::chrono::milliseconds period)
    : tick_(std::move(tick)), period_(period), thread_([this] { Run(); }) {}

EventDispatcher::~EventDispatcher() {
  Shutdown();
}

void EventDispatcher::Post(Task task) {
  {
    std::scoped_lock lock(lock_);
    if (quit_) {
      return;
    }
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void EventDispatcher::Shutdown() {
  {
    std::scoped_lock lock(lock_);
    quit_ = true;
    tasks_.clear();
  }
  wake_.notify_one();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void EventDispatcher::Run() {
  pthread_setname_np(pthread_self(), "zmplayer events");
  auto nextTick = std::chrono::steady_clock::now() + period_;
  std::unique_lock lock(lock_);
  while (!quit_) {
    if (!tasks_.empty()) {
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // Drop captures outside the lock.
      lock.lock();
      continue;
    }
    if (std::chrono::steady_clock::now() >= nextTick) {
      nextTick = std::chrono::steady_clock::now() + period_;
      lock.unlock();
      tick_();
      lock.lock();
      continue;
    }
    wake_.wait_until(lock, nextTick);
  }
}

}  // namespace zmplayer
