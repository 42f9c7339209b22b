// The engine's event thread ("zmplayer events"): runs posted tasks in order, and between them
// a periodic tick (position and buffering reports). Tasks run with no engine lock held, so
// the program's handlers may call back into the player.
//
// Post may be called from any thread. Shutdown (or destruction) joins the thread and drops
// tasks not yet run; it must not be called from the event thread itself.

#ifndef ENGINE_EVENT_DISPATCHER_H_
#define ENGINE_EVENT_DISPATCHER_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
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
  void Run();

  const Task tick_;
  const std::chrono::milliseconds period_;
  std::mutex lock_;
  std::condition_variable wake_;
  // Guarded by lock_.
  std::deque<Task> tasks_;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace zmplayer

#endif  // ENGINE_EVENT_DISPATCHER_H_
