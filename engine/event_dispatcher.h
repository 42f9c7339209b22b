// The engine's event thread ("zmplayer events"): runs posted tasks in order, and between them
// a periodic tick (position and buffering reports). Tasks run with no engine lock held, so
// the program's handlers may call back into the player.
//
// Post may be called from any thread. Shutdown (or destruction) drops tasks not yet run and
// joins the thread. Called from a task on the event thread itself, it cannot join: the thread
// is detached and finishes on its own right after that task, touching nothing but its own
// state.

#ifndef ENGINE_EVENT_DISPATCHER_H_
#define ENGINE_EVENT_DISPATCHER_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zmplayer {

class EventDispatcher {
 public:
  using Task = std::function<void()>;

  // `tick` runs on the event thread every `period`.
  EventDispatcher(Task tick, std::chrono::milliseconds period);
  EventDispatcher(const EventDispatcher&) = delete;
  EventDispatcher& operator=(const EventDispatcher&) = delete;
  ~EventDispatcher();

  void Post(Task task);
  void Shutdown();

 private:
  // Shared with the thread, so that a detached thread never touches a destroyed dispatcher.
  struct State {
    Task tick;
    std::chrono::milliseconds period;
    std::mutex lock;
    std::condition_variable wake;
    // Guarded by lock.
    std::deque<Task> tasks;
    bool quit = false;
  };
  static void Run(std::shared_ptr<State> state);

  const std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace zmplayer

#endif  // ENGINE_EVENT_DISPATCHER_H_
