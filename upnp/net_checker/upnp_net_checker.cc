/*
 * Polls the addresses on the checker thread. StartCheck() stores a snapshot as known and bumps a
 * generation number under lock_. Each Poll() compares a fresh snapshot with known_, replaces it
 * and reschedules itself with the same generation. A change is reported by posting
 * NotifyObservers() to the owner's loop through a weak pointer, so invalidating the pointers at
 * destruction drops any notification still queued.
 */
#include "upnp/net_checker/upnp_net_checker.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <utility>

#include "base/check.h"
#include "base/thread.h"
#include "base/thread_checker.h"
#include "upnp/sdk/network_interfaces.h"

namespace upnp {

namespace {
// Each poll is scheduled only after the previous one has finished, so the real period is this
// interval plus the time the poll takes.
constexpr base::TimeDelta kPollInterval{500};
}  // namespace

UPNPNetChecker::UPNPNetChecker() : UPNPNetChecker(&CollectAddresses, kPollInterval) {}

UPNPNetChecker::UPNPNetChecker(AddressSource source, base::TimeDelta interval)
    : source_(std::move(source)), interval_(interval), ownerRunner_(base::CurrentTaskRunner()) {}

UPNPNetChecker::~UPNPNetChecker() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  // Set before joining, so a poll task that has not started yet returns at once instead of reading
  // the source.
  stop_.store(true, std::memory_order_release);
  // The pending poll is a delayed task: stopping drops it and joins at once.
  if (thread_) {
    thread_->Stop();
  }
  // Done after the join, so no poll can post anything later. Notifications already on the owner's
  // loop then find a dead weak pointer and are skipped.
  weakFactory_.InvalidateWeakPtrs();
  std::scoped_lock lock(lock_);
  known_.clear();
}

void UPNPNetChecker::AddObserver(UPNPNetObserver* observer) {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  observers_.AddObserver(observer);
}

void UPNPNetChecker::StartCheck() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  stop_.store(false, std::memory_order_release);
  uint64_t generation;
  {
    // The source is called before lock_ is taken, so enumeration never runs while the lock is
    // held.
    std::vector<uint32_t> current = source_();
    std::scoped_lock lock(lock_);
    known_ = std::move(current);
    // A poll chain from an earlier StartCheck() ends at its next run, so calling StartCheck()
    // twice leaves one chain, not two.
    generation = ++generation_;
  }
  if (!thread_) {
    thread_ = std::make_unique<base::Thread>("upnp net checker");
  }
  // If the thread cannot start, polling never begins, but known_ has already been updated.
  if (!thread_->IsRunning() && !thread_->Start()) {
    return;
  }
  SchedulePoll(generation);
}

void UPNPNetChecker::SchedulePoll(uint64_t generation) {
  // The thread is joined before this object goes away, so its tasks may hold `this`.
  thread_->task_runner()->PostDelayedTask(
      FROM_HERE("UPNPNetChecker::StartCheck"), [this, generation] { Poll(generation); }, interval_);
}

void UPNPNetChecker::Poll(uint64_t generation) {
  if (stop_.load(std::memory_order_acquire)) {
    return;
  }
  std::vector<uint32_t> current = source_();
  bool changed = false;
  {
    std::scoped_lock lock(lock_);
    // A poll from an older chain stops here and does not reschedule.
    if (generation != generation_) {
      return;
    }
    // Only additions count. With known {1,2} and current {1} there is no change, and known becomes
    // {1}. A later {1,2} then finds 2 missing and reports. Several new addresses in one poll still
    // give a single notification.
    changed = std::any_of(current.begin(), current.end(), [this](uint32_t address) {
      return std::find(known_.begin(), known_.end(), address) == known_.end();
    });
    known_ = std::move(current);
  }
  if (changed) {
    // Without an owner loop at construction, observers are called directly on the checker thread.
    if (ownerRunner_) {
      base::PostTask(FROM_HERE("UPNPNetChecker::OnNetWorkReset"), ownerRunner_,
                     weakFactory_.GetWeakPtr(),
                     [](UPNPNetChecker* self) { self->NotifyObservers(); });
    } else {
      NotifyObservers();
    }
  }
  SchedulePoll(generation);
}

void UPNPNetChecker::NotifyObservers() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  observers_.Notify(&UPNPNetObserver::OnNetWorkReset);
}

// static
std::vector<uint32_t> UPNPNetChecker::CollectAddresses() {
  std::vector<uint32_t> addresses;
  // Entries whose address text does not parse as IPv4 are skipped. s_addr keeps network byte
  // order.
  for (const sdk::NetworkInterface& netInterface : sdk::GetNetworkInterfaces()) {
    in_addr address = {};
    if (inet_pton(AF_INET, netInterface.address.c_str(), &address) == 1) {
      addresses.push_back(address.s_addr);
    }
  }
  return addresses;
}

}  // namespace upnp
