/*
 * Polls the host's IPv4 interface addresses on a private thread at a fixed interval, and tells
 * observers when an address appears that was not in the previous snapshot. The notification runs
 * on the thread that created the checker. StartCheck takes a fresh snapshot and bumps a generation
 * counter, so polls scheduled by an earlier start end themselves. The snapshot and the generation
 * are shared with the poll thread under lock_. The destructor sets stop_, joins the thread and
 * invalidates weak pointers, so notifications still queued are dropped.
 */
#include "upnp/upnp_net_checker.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "base/check.h"
#include "base/thread.h"

namespace upnp {

namespace {
constexpr base::TimeDelta kPollInterval{500};
}  // namespace

UPNPNetChecker::UPNPNetChecker() : UPNPNetChecker(&CollectAddresses, kPollInterval) {}

UPNPNetChecker::UPNPNetChecker(AddressSource source, base::TimeDelta interval)
    : source_(std::move(source)), interval_(interval), ownerRunner_(base::CurrentTaskRunner()) {}

UPNPNetChecker::~UPNPNetChecker() {
  stop_.store(true, std::memory_order_release);
  // The pending poll is a delayed task: stopping drops it and joins at once.
  if (thread_) {
    thread_->Stop();
  }
  // Done after the join, so a notification already posted to the owner thread finds a dead weak
  // pointer instead of this object.
  weakFactory_.InvalidateWeakPtrs();
  std::scoped_lock lock(lock_);
  known_.clear();
}

void UPNPNetChecker::AddObserver(UPNPNetObserver* observer) {
  observers_.AddObserver(observer);
}

void UPNPNetChecker::StartCheck() {
  // Clears the flag so that polls scheduled from here on run.
  stop_.store(false, std::memory_order_release);
  uint64_t generation;
  {
    std::vector<uint32_t> current = source_();
    std::scoped_lock lock(lock_);
    known_ = std::move(current);
    // Each start bumps the generation. A poll still queued from an earlier start then sees a
    // different number and ends its chain, so only the newest chain keeps rescheduling.
    generation = ++generation_;
  }
  if (!thread_) {
    thread_ = std::make_unique<base::Thread>("upnp net checker");
  }
  // If the thread cannot start, the snapshot is kept but nothing polls.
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
    if (generation != generation_) {
      return;
    }
    // Only an address missing from the previous snapshot counts. For example, going from {A,B} to
    // {A} notifies nobody, while going from {A} to {A,C} notifies.
    changed = std::any_of(current.begin(), current.end(), [this](uint32_t address) {
      return std::find(known_.begin(), known_.end(), address) == known_.end();
    });
    known_ = std::move(current);
  }
  if (changed) {
    // With a creating-thread runner, observers run there through a weak pointer; otherwise they
    // are called directly on the poll thread.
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
  observers_.Notify(&UPNPNetObserver::OnNetWorkReset);
}

// static
std::vector<uint32_t> UPNPNetChecker::CollectAddresses() {
  std::vector<uint32_t> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    return addresses;
  }
  std::set<std::string> seen;  // Interfaces whose first IPv4 address was taken.
  for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
    if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET || !ifa->ifa_name) {
      continue;
    }
    unsigned flags = ifa->ifa_flags;
    if (!(flags & IFF_UP) || !(flags & IFF_MULTICAST) || (flags & IFF_LOOPBACK) ||
        (flags & IFF_POINTOPOINT)) {
      continue;
    }
    // Later addresses of an interface already seen are skipped, so each interface gives at most
    // its first IPv4 address.
    if (!seen.insert(ifa->ifa_name).second) {
      continue;
    }
    // Kept in network byte order, hence the htonl comparisons below.
    uint32_t address = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr.s_addr;
    if (address == htonl(INADDR_ANY) || address == htonl(INADDR_LOOPBACK)) {
      continue;
    }
    addresses.push_back(address);
  }
  freeifaddrs(list);
  return addresses;
}

}  // namespace upnp
