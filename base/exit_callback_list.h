#ifndef BASE_EXIT_CALLBACK_LIST_H_
#define BASE_EXIT_CALLBACK_LIST_H_

#include <deque>
#include <mutex>

namespace base {

// The program's own list of exit callbacks: the deleters of the main window, the player manager
// and the download manager holder. There is at most one; its constructor publishes it process-wide
// and its destructor calls the registered callbacks from the back (newest first), one at a time,
// under its lock, until none is left.
class ExitCallbackList {
 public:
  using Callback = void (*)();

  ExitCallbackList();
  ~ExitCallbackList();
  ExitCallbackList(const ExitCallbackList&) = delete;
  ExitCallbackList& operator=(const ExitCallbackList&) = delete;

  // Appends `callback` to the published list; dropped when no list exists.
  static void Register(Callback callback);
  static bool Exists();

 private:
  std::recursive_mutex lock_;
  std::deque<Callback> callbacks_;  // Guarded by lock_.
};

}  // namespace base

#endif  // BASE_EXIT_CALLBACK_LIST_H_
