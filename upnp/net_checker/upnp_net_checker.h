#ifndef UPNP_NET_CHECKER_UPNP_NET_CHECKER_H_
#define UPNP_NET_CHECKER_UPNP_NET_CHECKER_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "base/observer_list.h"
#include "base/task_runner.h"
#include "base/thread_checker.h"
#include "base/weak_ptr.h"

namespace base {
class Thread;
}  // namespace base

namespace upnp {

// Told that a new IPv4 address showed up on the machine.
class UPNPNetObserver {
 public:
  virtual void OnNetWorkReset() = 0;

 protected:
  virtual ~UPNPNetObserver() = default;
};

// Watches the machine's IPv4 addresses from its thread "upnp net checker", polling every 500 ms,
// and tells its observers when an address appears that the previous poll did not see (an address
// that disappears is no change; when it comes back it is new again). The addresses are those the
// UPnP stack serves on (upnp::sdk::GetNetworkInterfaces(), the one place that rule lives).
//
// Threads: constructed, started and destroyed on its owner's thread (the main thread), whose loop
// it captures at construction; observers are called there, through a posted task that is dropped
// once the checker is gone (without a loop, on the checker thread). Destruction stops the polling
// at once and joins the thread.
class UPNPNetChecker {
 public:
  // The current addresses, as 32-bit values in network byte order.
  using AddressSource = std::function<std::vector<uint32_t>()>;

  UPNPNetChecker();
  // For tests: another address source and poll interval.
  UPNPNetChecker(AddressSource source, base::TimeDelta interval);
  ~UPNPNetChecker();
  UPNPNetChecker(const UPNPNetChecker&) = delete;
  UPNPNetChecker& operator=(const UPNPNetChecker&) = delete;

  // Added before StartCheck() by the owner; not owned, outlives the checker.
  void AddObserver(UPNPNetObserver* observer);

  // Takes the current addresses as known (so the first poll sees no change) and starts polling.
  void StartCheck();

  // The machine's addresses by the rules above (empty when enumeration fails). Any thread.
  static std::vector<uint32_t> CollectAddresses();

 private:
  void SchedulePoll(uint64_t generation);
  void Poll(uint64_t generation);  // Checker thread.
  void NotifyObservers();          // Owner's thread.

  const AddressSource source_;
  const base::TimeDelta interval_;
  const base::TaskRunnerRef ownerRunner_;
  std::unique_ptr<base::Thread> thread_;
  base::ObserverList<UPNPNetObserver> observers_;
  std::atomic<bool> stop_{false};

  std::mutex lock_;
  std::vector<uint32_t> known_;  // Guarded by lock_.
  uint64_t generation_ = 0;      // Guarded by lock_; a new StartCheck() ends older poll chains.

  base::ThreadChecker threadChecker_;
  base::WeakPtrFactory<UPNPNetChecker> weakFactory_{this};
};

}  // namespace upnp

#endif  // UPNP_NET_CHECKER_UPNP_NET_CHECKER_H_
