#ifndef BASE_AT_EXIT_H_
#define BASE_AT_EXIT_H_

#include <functional>
#include <mutex>
#include <vector>

namespace base {

// The runtime's at-exit manager: one per process; callbacks run newest first in its destructor or
// in ProcessCallbacksNow(). With no manager, a registration is ignored and never runs.
class AtExitManager {
 public:
  using Callback = std::function<void()>;

  AtExitManager();
  ~AtExitManager();
  AtExitManager(const AtExitManager&) = delete;
  AtExitManager& operator=(const AtExitManager&) = delete;

  static void RegisterCallback(Callback callback);
  static void ProcessCallbacksNow();
  static bool Exists();

 private:
  std::recursive_mutex lock_;
  std::vector<Callback> callbacks_;  // Guarded by lock_.
  AtExitManager* previous_;
};

}  // namespace base

#endif  // BASE_AT_EXIT_H_
