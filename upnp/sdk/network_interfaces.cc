/*
 * Lists the interfaces UPnP can be served on and watches for changes to them. GetNetworkInterfaces
 * walks getifaddrs and keeps an interface's first IPv4 address when its flags and that address
 * qualify. InterfaceMonitor joins the rtnetlink link and IPv4 address groups; each readable event
 * drains the socket and schedules a single rescan kSettleDelay later, so a burst yields one
 * report. Without netlink it rescans every kPollInterval instead. Rescan calls onChange only when
 * the list differs from the last one.
 */
#include "upnp/sdk/network_interfaces.h"

#include <arpa/inet.h>
#include <glib-unix.h>
#include <glib.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "base/check.h"
#include "base/trace.h"

namespace upnp::sdk {

namespace {

// Netlink events come in bursts (link up, then address, then routes): report once they settle.
constexpr base::TimeDelta kSettleDelay{200};
// Without netlink (a sandbox that forbids it), look again this often.
constexpr base::TimeDelta kPollInterval{5000};

}  // namespace

std::vector<NetworkInterface> GetNetworkInterfaces() {
  std::vector<NetworkInterface> result;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    return result;
  }
  std::vector<std::string> seen;
  for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
    // Skips entries that have no address or are not IPv4.
    if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET || !ifa->ifa_name) {
      continue;
    }
    const std::string name = ifa->ifa_name;
    // Only the first IPv4 address of each interface counts, eligible or not.
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
      continue;
    }
    seen.push_back(name);
    const unsigned flags = ifa->ifa_flags;
    if (!(flags & IFF_UP) || !(flags & IFF_MULTICAST) || (flags & IFF_LOOPBACK) ||
        (flags & IFF_POINTOPOINT)) {
      continue;
    }
    const auto* in = reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr);
    if (in->sin_addr.s_addr == htonl(INADDR_ANY) || in->sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
      continue;
    }
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
    result.push_back({name, text});
  }
  freeifaddrs(list);
  return result;
}

InterfaceMonitor::InterfaceMonitor(base::TaskRunnerRef runner, Callback onChange)
    : runner_(std::move(runner)), onChange_(std::move(onChange)) {
  ZM_DCHECK(runner_->BelongsToCurrentThread());
  // Non-blocking, so the drain loop in OnNetlinkReadable ends when the socket is empty rather than
  // blocking the loop thread.
  netlinkFd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (netlinkFd_ >= 0) {
    sockaddr_nl addr = {};
    addr.nl_family = AF_NETLINK;
    // Subscribes to link changes and IPv4 address changes.
    addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (bind(netlinkFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      close(netlinkFd_);
      netlinkFd_ = -1;
    }
  }
  if (netlinkFd_ >= 0) {
    netlinkSource_ = g_unix_fd_source_new(netlinkFd_, G_IO_IN);
    g_source_set_callback(
        netlinkSource_,
        reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&OnNetlinkReadable)), this,
        nullptr);
    // Attaches to the calling thread's default context, so the monitor must be created on the
    // thread whose loop runs that context.
    g_source_attach(netlinkSource_, g_main_context_get_thread_default());
  } else {
    base::Trace("InterfaceMonitor::InterfaceMonitor(){ no netlink, polling }");
    ScheduleRescan();
  }
}

InterfaceMonitor::~InterfaceMonitor() {
  // Invalidated first, so that a pending rescan task cannot run against a destroyed monitor.
  weakFactory_.InvalidateWeakPtrs();
  if (netlinkSource_) {
    g_source_destroy(netlinkSource_);
    g_source_unref(netlinkSource_);
  }
  if (netlinkFd_ >= 0) {
    close(netlinkFd_);
  }
}

int InterfaceMonitor::OnNetlinkReadable(int fd, unsigned, void* data) {
  auto* self = static_cast<InterfaceMonitor*>(data);
  char buffer[8192];
  // The messages are discarded: the rescan reads the whole list again, so only the fact that
  // something changed matters.
  while (recv(fd, buffer, sizeof(buffer), 0) > 0) {
  }
  self->ScheduleRescan();
  return G_SOURCE_CONTINUE;
}

void InterfaceMonitor::ScheduleRescan() {
  // While a rescan is pending, further events add nothing.
  if (rescanScheduled_) {
    return;
  }
  rescanScheduled_ = true;
  base::PostDelayedTask(
      FROM_HERE("InterfaceMonitor::ScheduleRescan"), runner_, weakFactory_.GetWeakPtr(),
      [](InterfaceMonitor* self) {
        // Cleared before Rescan, so that events arriving afterwards schedule a new rescan.
        self->rescanScheduled_ = false;
        self->Rescan();
        // In polling mode each rescan schedules the next one, giving a fixed period.
        if (self->netlinkFd_ < 0) {
          self->ScheduleRescan();
        }
      },
      netlinkFd_ >= 0 ? kSettleDelay : kPollInterval);
}

void InterfaceMonitor::Rescan() {
  ZM_DCHECK(runner_->BelongsToCurrentThread());
  std::vector<NetworkInterface> now = GetNetworkInterfaces();
  // Uses the defaulted ==, so the same interfaces in a different order count as a change.
  if (now == current_) {
    return;
  }
  current_ = std::move(now);
  onChange_(current_);
}

}  // namespace upnp::sdk
