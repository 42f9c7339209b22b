#ifndef UPNP_SDK_NETWORK_INTERFACES_H_
#define UPNP_SDK_NETWORK_INTERFACES_H_

#include <functional>
#include <string>
#include <vector>

#include "base/task_runner.h"
#include "base/weak_ptr.h"

typedef struct _GSource GSource;

namespace upnp::sdk {

struct NetworkInterface {
  std::string name;     // "eth0"
  std::string address;  // "192.0.2.1"
  bool operator==(const NetworkInterface&) const = default;
};

// The interfaces UPnP is served on: up, multicast-capable, neither loopback nor point-to-point,
// each with its first IPv4 address (0.0.0.0 skipped), in the kernel's order. An enumeration
// failure gives an empty list. Any thread.
std::vector<NetworkInterface> GetNetworkInterfaces();

// Watches the kernel's link and IPv4 address changes (rtnetlink) and reports the new interface
// list after each burst of changes has settled; falls back to polling if netlink is unavailable.
// Lives on the thread whose GLib thread-default context and TaskRunner it was created with.
class InterfaceMonitor {
 public:
  using Callback = std::function<void(const std::vector<NetworkInterface>&)>;

  // `onChange` runs on that thread, only when the list differs from the last one reported.
  InterfaceMonitor(base::TaskRunnerRef runner, Callback onChange);
  ~InterfaceMonitor();
  InterfaceMonitor(const InterfaceMonitor&) = delete;
  InterfaceMonitor& operator=(const InterfaceMonitor&) = delete;

  // Reads the list now and reports it if it changed.
  void Rescan();
  const std::vector<NetworkInterface>& current() const { return current_; }

 private:
  static int OnNetlinkReadable(int fd, unsigned condition, void* self);
  void ScheduleRescan();

  const base::TaskRunnerRef runner_;
  const Callback onChange_;
  std::vector<NetworkInterface> current_;
  int netlinkFd_ = -1;
  GSource* netlinkSource_ = nullptr;
  bool rescanScheduled_ = false;
  base::WeakPtrFactory<InterfaceMonitor> weakFactory_{this};
};

}  // namespace upnp::sdk

#endif  // UPNP_SDK_NETWORK_INTERFACES_H_
