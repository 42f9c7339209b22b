#ifndef UPNP_SDK_UPNP_STACK_H_
#define UPNP_SDK_UPNP_STACK_H_

#include <memory>
#include <string>
#include <vector>

#include "base/task_runner.h"
#include "upnp/sdk/result.h"

namespace upnp::sdk {

class DeviceHost;
class StackCore;

// The UPnP stack: one UPnP thread running its own GLib loop, on which every GUPnP call happens, and
// a small pool of task threads on which action and GET handlers run. Devices added to it are
// published (SSDP, description, SCPDs, control and event URLs) on every interface that is up,
// not loopback, not point-to-point and multicast-capable (the first IPv4 address of each), each
// interface with its own LOCATION; interfaces that come and go are followed while it runs.
//
// Start() sets each device's services up (DeviceHost::SetupServices() on the calling thread) and
// publishes it; Stop() sends the byebyes and drops the services. A restart is Stop() then Start():
// the device objects and their UUIDs stay, their services are set up afresh and subscriptions are
// forgotten.
//
// Threads: owned and driven by one thread (its owner: Start, Stop, AddDevice, RemoveDevice and the
// destructor, which block until the UPnP thread has done the work). Each step handed to the UPnP
// thread is waited for with a bound: a step the UPnP thread has not taken up within 10 s is
// abandoned and traced, and the owner carries on without it (a stuck UPnP thread must not hang
// the owner's thread forever). Start() also waits up to 3.5 s for each device to be announced.
// GetTaskRunner() may be used from any thread. Never call the owner methods from the UPnP thread
// or a task thread.
class UPnPStack {
 public:
  // Starts the UPnP thread and the task threads (publishing nothing yet). Calls
  // InitializeEnvironment().
  UPnPStack();
  ~UPnPStack();  // Stop()s, then joins its threads.
  UPnPStack(const UPnPStack&) = delete;
  UPnPStack& operator=(const UPnPStack&) = delete;

  // Publishes every added device. kInvalidState when already started. A device whose
  // SetupServices() fails is left down (and traced); Start() still succeeds.
  Result Start();
  // Byebyes, unpublishes every device and drops its services. kInvalidState when not started.
  Result Stop();
  bool IsStarted() const;

  // While started, the device is set up and published at once. kInvalidState if already added.
  Result AddDevice(std::shared_ptr<DeviceHost> device);
  // While started, the device sends its byebyes and its services are dropped. kNoSuchItem if
  // not added.
  Result RemoveDevice(const std::shared_ptr<DeviceHost>& device);

  // The UPnP thread's loop. Tasks posted after destruction are dropped.
  base::TaskRunnerRef GetTaskRunner() const;

  // The IPv4 addresses the stack serves on (the same rules as above), evaluated now.
  static std::vector<std::string> GetIPAddresses();

 private:
  std::unique_ptr<StackCore> core_;
};

}  // namespace upnp::sdk

#endif  // UPNP_SDK_UPNP_STACK_H_
