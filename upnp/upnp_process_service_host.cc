/*
 * Serves the IPC endpoint through which the main client starts and stops UPnP. A dedicated thread
 * owns a server channel and its listener, and forwards start and stop requests to the
 * UPnPServiceManager on the thread that created the host. Start creates the listener and opens the
 * channel on that thread. After a channel error the channel is reopened, retrying after
 * kReopenDelay until it connects or stopping_ is set. Stop queues the teardown on the thread and
 * joins it.
 */
#include "upnp/upnp_process_service_host.h"

#include "base/trace.h"
#include "ipc/ipc_channel.h"
#include "ipc/ipc_listener.h"
#include "ipc/ipc_message.h"
#include "upnp/upnp_service_manager.h"

namespace upnp {

// Handles the main client's requests on the endpoint thread.
class UPnPProcessServiceHost::Listener : public ipc::Listener {
 public:
  explicit Listener(UPnPProcessServiceHost* host) : host_(host) {}

  bool OnMessageReceived(const ipc::Message& message) override {
    switch (message.type()) {
      case kStartUPnPMessage:
        OnStartUPnP();
        return true;
      case kStopUPnPMessage:
        OnStopUPnP();
        return true;
      default:
        // Unknown message types are reported as not handled.
        return false;
    }
  }
  // Runs on the endpoint thread, where the host schedules the reopen.
  void OnChannelError() override { host_->OnChannelError(); }

 private:
  void OnStartUPnP() {
    base::Trace("void _IpcMessageHandlerClass::OnStartUPnP()");
    host_->StartUPnP();
  }
  void OnStopUPnP() {
    base::Trace("void _IpcMessageHandlerClass::OnStopUPnP()");
    host_->StopUPnP();
  }

  UPnPProcessServiceHost* const host_;  // Owns the listener.
};

UPnPProcessServiceHost::UPnPProcessServiceHost(base::WeakPtr<UPnPServiceManager> owner)
    : owner_(std::move(owner)),
      mainRunner_(base::CurrentTaskRunner()),
      thread_("UPnPProcessServiceHost") {}

UPnPProcessServiceHost::~UPnPProcessServiceHost() {
  Stop();
}

bool UPnPProcessServiceHost::Start() {
  if (thread_.IsRunning()) {
    return true;
  }
  // The listener exists before the thread runs, so the queued Connect finds it; without a listener
  // Connect returns false.
  listener_ = std::make_unique<Listener>(this);
  stopping_ = false;
  if (!thread_.Start()) {
    listener_.reset();
    return false;
  }
  thread_.task_runner()->PostTask(FROM_HERE("UPnPProcessServiceHost::Start"),
                                  [this] { Connect(); });
  return true;
}

void UPnPProcessServiceHost::Stop() {
  if (!thread_.IsRunning()) {
    return;
  }
  // The teardown is queued on the endpoint thread, where the channel and listener live, before the
  // thread is stopped.
  thread_.task_runner()->PostTask(FROM_HERE("UPnPProcessServiceHost::Stop"),
                                  [this] { CloseOnThread(); });
  thread_.Stop();
}

void UPnPProcessServiceHost::CloseOnThread() {
  // Set first, so a reopen already queued returns instead of opening a new channel.
  stopping_ = true;
  channel_.reset();
  connected_ = false;
  listener_.reset();
}

bool UPnPProcessServiceHost::Connect() {
  if (!listener_) {
    return false;
  }
  channel_ =
      std::make_unique<ipc::Channel>(kChannelId, ipc::Channel::Mode::kServer, listener_.get());
  connected_ = channel_->Connect();
  return connected_;
}

void UPnPProcessServiceHost::OnChannelError() {
  connected_ = false;
  // The reopen runs as a separate task on the endpoint thread rather than inside the channel's
  // error callback.
  thread_.task_runner()->PostTask(FROM_HERE("UPnPProcessServiceHost::Reopen"),
                                  [this] { DoReopen(); });
}

void UPnPProcessServiceHost::DoReopen() {
  if (stopping_) {
    return;
  }
  if (channel_) {
    channel_->Close();
    connected_ = false;
  }
  // A failed connect is retried after kReopenDelay, repeating until one succeeds or stopping_ is
  // set.
  if (!Connect()) {
    thread_.task_runner()->PostDelayedTask(
        FROM_HERE("UPnPProcessServiceHost::DoReopen"), [this] { DoReopen(); }, kReopenDelay);
  }
}

void UPnPProcessServiceHost::StartUPnP() {
  // Called on the endpoint thread; the manager is reached on the creating thread through the weak
  // owner_ pointer.
  base::PostTask(FROM_HERE("UPnPProcessServiceHost::StartUPnP"), mainRunner_, owner_,
                 [](UPnPServiceManager* manager) { manager->StartUPnP(); });
}

void UPnPProcessServiceHost::StopUPnP() {
  base::PostTask(FROM_HERE("UPnPProcessServiceHost::StopUPnP"), mainRunner_, owner_,
                 [](UPnPServiceManager* manager) { manager->StopUPnP(); });
}

}  // namespace upnp
