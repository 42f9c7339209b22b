#include "upnp/sdk/upnp_stack.h"

#include "upnp/sdk/device_host.h"
#include "upnp/sdk/environment.h"

namespace upnp::sdk {

// Work in progress: the GUPnP publisher lands next.
class StackCore {};

UPnPStack::UPnPStack() {
  InitializeEnvironment();
}

UPnPStack::~UPnPStack() = default;

Result UPnPStack::Start() {
  return Result::kNotImplemented;
}

Result UPnPStack::Stop() {
  return Result::kInvalidState;
}

bool UPnPStack::IsStarted() const {
  return false;
}

Result UPnPStack::AddDevice(std::shared_ptr<DeviceHost>) {
  return Result::kNotImplemented;
}

Result UPnPStack::RemoveDevice(const std::shared_ptr<DeviceHost>&) {
  return Result::kNoSuchItem;
}

base::TaskRunnerRef UPnPStack::GetTaskRunner() const {
  return nullptr;
}

std::vector<std::string> UPnPStack::GetIPAddresses() {
  return {};
}

}  // namespace upnp::sdk
