#include "upnp/sdk/upnp_stack.h"

#include <libxml/xmlerror.h>
#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "base/check.h"
#include "base/thread_checker.h"
#include "base/trace.h"
#include "base/waitable_event.h"
#include "upnp/sdk/device_host.h"
#include "upnp/sdk/device_publisher.h"
#include "upnp/sdk/environment.h"
#include "upnp/sdk/glib_loop_thread.h"
#include "upnp/sdk/network_interfaces.h"
#include "upnp/sdk/service.h"
#include "upnp/sdk/service_eventing.h"
#include "upnp/sdk/task_pool.h"

namespace upnp::sdk {

namespace {

constexpr int kTaskThreads = 4;
constexpr base::TimeDelta kReadyWait{3500};
// How long the owner waits for the UPnP thread to take up a task; see RunOnUPnPThread().
constexpr base::TimeDelta kUPnPThreadWait{10000};

std::string MakeServerId() {
  utsname name = {};
  std::string os = "Linux";
  if (uname(&name) == 0) {
    os = std::string(name.sysname) + "/" + name.release;
  }
  return os + " UPnP/1.0 DLNADOC/1.50 Zemor/" ZEMOR_VERSION;
}

void IgnoreXmlError(void*, xmlError*) {}
void IgnoreXmlGenericError(void*, const char*, ...) {}

}  // namespace

// The stack's state. Owner-thread members and UPnP-thread members are kept apart; the owner
// reaches the UPnP side only through RunOnUPnPThread().
class StackCore {
 public:
  StackCore() : upnpThread_("UPnP"), pool_("UPnP task", kTaskThreads) {
    upnpThread_.Start();
    environment_.upnpRunner = upnpThread_.task_runner();
    RunOnUPnPThread(FROM_HERE("UPnPStack::UPnPStack"), [] {
      // GUPnP parses every SOAP body with libxml2, whose default error handlers print each
      // problem of a malformed request on stderr. Its handlers are per thread.
      xmlSetStructuredErrorFunc(nullptr, &IgnoreXmlError);
      xmlSetGenericErrorFunc(nullptr, &IgnoreXmlGenericError);
    });
    environment_.pool = &pool_;
    environment_.serverId = MakeServerId();
    environment_.onReady = [this](DevicePublisher* publisher) { OnPublisherReady(publisher); };
  }

  ~StackCore() {
    if (started_) {
      Stop();
    }
    // Handlers still running keep their device alive; their answers find no publisher.
    pool_.Shutdown();
    upnpThread_.Stop();
  }

  Result Start() {
    AssertOwner();
    if (started_) {
      return Result::kInvalidState;
    }
    started_ = true;
    RunOnUPnPThread(FROM_HERE("UPnPStack::Start"), [this] {
      monitor_ = std::make_unique<InterfaceMonitor>(
          environment_.upnpRunner,
          [this](const std::vector<NetworkInterface>& interfaces) { Reconcile(interfaces); });
      monitor_->Rescan();
    });
    for (auto& entry : devices_) {
      StartDevice(entry);
    }
    return Result::kSuccess;
  }

  Result Stop() {
    AssertOwner();
    if (!started_) {
      return Result::kInvalidState;
    }
    for (auto& entry : devices_) {
      StopDevice(entry);
    }
    RunOnUPnPThread(FROM_HERE("UPnPStack::Stop"), [this] { monitor_.reset(); });
    started_ = false;
    return Result::kSuccess;
  }

  bool IsStarted() const { return started_; }

  Result AddDevice(std::shared_ptr<DeviceHost> device) {
    AssertOwner();
    if (!device) {
      return Result::kInvalidParameters;
    }
    for (const auto& entry : devices_) {
      if (entry.device == device) {
        return Result::kInvalidState;
      }
    }
    const uint16_t port = device->GetDescription().port;
    devices_.push_back({std::move(device), port, false});
    if (started_) {
      StartDevice(devices_.back());
    }
    return Result::kSuccess;
  }

  Result RemoveDevice(const std::shared_ptr<DeviceHost>& device) {
    AssertOwner();
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&device](const DeviceEntry& e) { return e.device == device; });
    if (it == devices_.end()) {
      return Result::kNoSuchItem;
    }
    StopDevice(*it);
    devices_.erase(it);
    return Result::kSuccess;
  }

  base::TaskRunnerRef GetTaskRunner() const { return upnpThread_.task_runner(); }

 private:
  struct DeviceEntry {
    std::shared_ptr<DeviceHost> device;
    uint16_t port = 0;  // Kept across restarts, so LOCATION stays the same when it can.
    bool running = false;
  };

  // UPnP-thread view of a running device.
  struct Published {
    std::shared_ptr<const PublishedDevice> device;
    uint16_t port = 0;
    std::vector<std::unique_ptr<DevicePublisher>> publishers;
    // Signaled once every publisher has announced the device (at once when there is none).
    std::shared_ptr<base::WaitableEvent> announced;
  };

  void AssertOwner() const {
    ZM_CHECK(!upnpThread_.task_runner()->BelongsToCurrentThread());
    ZM_DCHECK_CALLED_ON_VALID_THREAD(ownerThread_);
  }

  // Runs `task` on the UPnP thread and waits until it has run. The UPnP thread answers within
  // microseconds unless it is stuck; if it has not taken the task up within kUPnPThreadWait, the
  // task is abandoned (it will never run), the stall is traced with `from`, and false is returned:
  // the owner carries on as though the UPnP side had done nothing. A task that has started is
  // always waited for, since it works on the caller's variables.
  bool RunOnUPnPThread(const base::Location& from, std::function<void()> task) {
    enum class State { kQueued, kRunning, kDone, kAbandoned };
    struct Call {
      std::mutex lock;
      std::condition_variable changed;
      State state = State::kQueued;  // Guarded by lock.
    };
    auto call = std::make_shared<Call>();
    upnpThread_.task_runner()->PostTask(from, [call, &task] {
      {
        std::scoped_lock lock(call->lock);
        if (call->state == State::kAbandoned) {
          return;
        }
        call->state = State::kRunning;
      }
      task();
      std::scoped_lock lock(call->lock);
      call->state = State::kDone;
      call->changed.notify_all();
    });
    std::unique_lock lock(call->lock);
    if (!call->changed.wait_for(lock, kUPnPThreadWait,
                                [&call] { return call->state == State::kDone; }) &&
        call->state == State::kQueued) {
      call->state = State::kAbandoned;
      base::TraceF(
          "bool UPnPStack::RunOnUPnPThread(){ %s abandoned: the UPnP thread did not "
          "answer in %lld ms }",
          from.ToString(), static_cast<long long>(kUPnPThreadWait.count()));
      return false;
    }
    call->changed.wait(lock, [&call] { return call->state == State::kDone; });
    return true;
  }

  // UPnP thread: signals the device's announcement once every publisher is ready.
  static void SignalIfAnnounced(const Published& p) {
    if (p.announced && std::all_of(p.publishers.begin(), p.publishers.end(),
                                   [](const auto& publisher) { return publisher->ready(); })) {
      p.announced->Signal();
    }
  }

  void StartDevice(DeviceEntry& entry) {
    DeviceHost& device = *entry.device;
    device.ClearServices();
    const Result result = device.SetupServices();
    if (!Succeeded(result)) {
      base::TraceF("UPnPStack::StartDevice(){ %s SetupServices failed: %s }",
                   device.GetUDN().c_str(), ResultToString(result));
      device.ClearServices();
      return;
    }
    auto published = std::make_shared<PublishedDevice>();
    published->device = entry.device;
    published->services = device.GetServices();
    published->descriptionXml = device.GetDescriptionXML();
    for (const auto& service : published->services) {
      auto eventing = std::make_shared<ServiceEventing>(service, environment_.upnpRunner);
      ServiceEventing::Attach(*service, eventing);
      published->eventing.push_back(std::move(eventing));
    }
    entry.running = true;
    uint16_t port = entry.port;
    auto announced = std::make_shared<base::WaitableEvent>();
    RunOnUPnPThread(FROM_HERE("UPnPStack::StartDevice"), [this, published, announced, &port] {
      Published& p = published_[published->device.get()];
      p.device = published;
      p.port = port;
      p.announced = announced;
      if (monitor_) {
        for (const NetworkInterface& each : monitor_->current()) {
          AddPublisher(p, each);
        }
      }
      UpdateLocations(p);
      SignalIfAnnounced(p);
      port = p.port;
    });
    entry.port = port;
    // Return once the device is announced, so that controllers (and tests) can use it at once;
    // a publisher that never gets ready costs kReadyWait once.
    if (!announced->TimedWait(kReadyWait)) {
      base::TraceF("UPnPStack::StartDevice(){ %s not announced on every interface in %lld ms }",
                   entry.device->GetUDN().c_str(), static_cast<long long>(kReadyWait.count()));
    }
  }

  void StopDevice(DeviceEntry& entry) {
    if (!entry.running) {
      return;
    }
    entry.running = false;
    RunOnUPnPThread(FROM_HERE("UPnPStack::StopDevice"), [this, device = entry.device.get()] {
      auto it = published_.find(device);
      if (it != published_.end()) {
        it->second.publishers.clear();  // Byebyes.
        published_.erase(it);
      }
    });
    for (const auto& service : entry.device->GetServices()) {
      ServiceEventing::Detach(*service);
    }
    entry.device->ClearServices();
    entry.device->SetLocations({});
  }

  // UPnP thread: follow the interface list.
  void Reconcile(const std::vector<NetworkInterface>& interfaces) {
    for (auto& [device, p] : published_) {
      auto& list = p.publishers;
      const size_t before = list.size();
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&interfaces](const std::unique_ptr<DevicePublisher>& each) {
                                  return std::find(interfaces.begin(), interfaces.end(),
                                                   each->networkInterface()) == interfaces.end();
                                }),
                 list.end());
      bool changed = list.size() != before;
      for (const NetworkInterface& each : interfaces) {
        const bool present = std::any_of(list.begin(), list.end(), [&each](const auto& publisher) {
          return publisher->networkInterface() == each;
        });
        if (!present) {
          changed = AddPublisher(p, each) || changed;
        }
      }
      if (changed) {
        UpdateLocations(p);
        SignalIfAnnounced(p);
      }
    }
  }

  bool AddPublisher(Published& p, const NetworkInterface& networkInterface) {
    std::string error;
    std::unique_ptr<DevicePublisher> publisher =
        DevicePublisher::Create(p.device, environment_, networkInterface, p.port, error);
    if (!publisher) {
      base::TraceF("UPnPStack::AddPublisher(){ %s on %s failed: %s }",
                   p.device->device->GetUDN().c_str(), networkInterface.name.c_str(),
                   error.c_str());
      return false;
    }
    p.publishers.push_back(std::move(publisher));
    return true;
  }

  void OnPublisherReady(DevicePublisher* publisher) {
    for (auto& [device, p] : published_) {
      for (const auto& each : p.publishers) {
        if (each.get() == publisher) {
          UpdateLocations(p);
          SignalIfAnnounced(p);
          return;
        }
      }
    }
  }

  // The locations of the publishers that have announced the device.
  static void UpdateLocations(const Published& p) {
    std::vector<std::string> locations;
    for (const auto& publisher : p.publishers) {
      if (publisher->ready()) {
        locations.push_back(publisher->location());
      }
    }
    p.device->device->SetLocations(std::move(locations));
  }

  GLibLoopThread upnpThread_;
  TaskPool pool_;
  PublisherEnvironment environment_;

  // Owner thread.
  base::ThreadChecker ownerThread_;
  std::atomic<bool> started_{false};
  std::vector<DeviceEntry> devices_;

  // UPnP thread.
  std::unique_ptr<InterfaceMonitor> monitor_;
  std::map<const DeviceHost*, Published> published_;
};

UPnPStack::UPnPStack() {
  InitializeEnvironment();
  core_ = std::make_unique<StackCore>();
}

UPnPStack::~UPnPStack() = default;

Result UPnPStack::Start() {
  return core_->Start();
}

Result UPnPStack::Stop() {
  return core_->Stop();
}

bool UPnPStack::IsStarted() const {
  return core_->IsStarted();
}

Result UPnPStack::AddDevice(std::shared_ptr<DeviceHost> device) {
  return core_->AddDevice(std::move(device));
}

Result UPnPStack::RemoveDevice(const std::shared_ptr<DeviceHost>& device) {
  return core_->RemoveDevice(device);
}

base::TaskRunnerRef UPnPStack::GetTaskRunner() const {
  return core_->GetTaskRunner();
}

std::vector<std::string> UPnPStack::GetIPAddresses() {
  std::vector<std::string> addresses;
  for (const NetworkInterface& each : GetNetworkInterfaces()) {
    addresses.push_back(each.address);
  }
  return addresses;
}

}  // namespace upnp::sdk
