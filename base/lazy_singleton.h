#ifndef BASE_LAZY_SINGLETON_H_
#define BASE_LAZY_SINGLETON_H_

#include <atomic>
#include <cstdint>
#include <new>
#include <thread>

#include "base/at_exit.h"
#include "base/exit_callback_list.h"

namespace base {

// Which list destroys a lazy singleton at exit.
enum class ExitList {
  kExitCallbackList,  // The program's ExitCallbackList (main window, player manager, downloads).
  kAtExitManager,     // The runtime's AtExitManager (player, engine library).
};

// Once-only construction on first use. A process-wide word holds 0 (none), 1 (being created) or
// the instance. A caller that finds the instance returns it; otherwise it swaps 0 for 1, and the
// winner constructs the object, publishes it (null when construction gave nothing) and, if not
// null, registers its deleter with the chosen exit list. Losers yield until the word is no longer
// 1 and return what they find. The deleter destroys the object and clears the word, so a later
// Get() builds a new one.
//
//   DLNAPlayerManager* DLNAPlayerManager::GetInstance() {
//     return base::LazySingleton<DLNAPlayerManager>::Get();
//   }
template <class T, ExitList kList = ExitList::kExitCallbackList>
class LazySingleton {
 public:
  static T* Get() {
    uintptr_t value = word_.load(std::memory_order_acquire);
    if (value > kCreating) {
      return reinterpret_cast<T*>(value);
    }
    uintptr_t expected = kNone;
    if (word_.compare_exchange_strong(expected, kCreating, std::memory_order_acq_rel)) {
      T* instance = new (std::nothrow) T();
      word_.store(reinterpret_cast<uintptr_t>(instance), std::memory_order_release);
      if (instance) {
        if constexpr (kList == ExitList::kExitCallbackList) {
          ExitCallbackList::Register(&Destroy);
        } else {
          AtExitManager::RegisterCallback(&Destroy);
        }
      }
      return instance;
    }
    while ((value = word_.load(std::memory_order_acquire)) == kCreating) {
      std::this_thread::yield();
    }
    return reinterpret_cast<T*>(value);
  }

  // The instance if one has been created, without creating it.
  static T* GetIfExists() {
    uintptr_t value = word_.load(std::memory_order_acquire);
    return value > kCreating ? reinterpret_cast<T*>(value) : nullptr;
  }

  // The registered deleter.
  static void Destroy() {
    uintptr_t value = word_.exchange(kNone, std::memory_order_acq_rel);
    if (value > kCreating) {
      delete reinterpret_cast<T*>(value);
    }
  }

 private:
  static constexpr uintptr_t kNone = 0;
  static constexpr uintptr_t kCreating = 1;
  inline static std::atomic<uintptr_t> word_{kNone};
};

}  // namespace base

#endif  // BASE_LAZY_SINGLETON_H_
