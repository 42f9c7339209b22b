/*
 * Serves the IPC endpoint on which the main client asks for the renderer to start or stop. The
 * listener runs on the channel's thread and only forwards to the host. The host's StartUPnP and
 * StopUPnP post a task to the thread that built the host, reaching the manager through a weak
 * pointer. The channel is built with the listener it calls, and the listener is declared before
 * it, so the listener is destroyed after the channel.
 */
#include "upnp/link/upnp_process_service_host.h"

#include "base/thread_checker.h"
#include "base/trace.h"
#include "ipc/ipc_listener.h"
#include "ipc/ipc_message.h"
#include "upnp/link/upnp_service_manager.h"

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
        // Any other message type returns false and is left unhandled.
        return false;
    }
  }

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
      listener_(std::make_unique<Listener>(this)),
      channel_("UPnPProcessServiceHost", kChannelId, ipc::Channel::Mode::kServer, listener_.get()) {
}

UPnPProcessServiceHost::~UPnPProcessServiceHost() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  Stop();
}

bool UPnPProcessServiceHost::Start() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  return channel_.Start();
}

void UPnPProcessServiceHost::Stop() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  channel_.Stop();
}

void UPnPProcessServiceHost::StartUPnP() {
  // The manager is reached only on mainRunner_'s thread, never on the channel thread that calls
  // this.
  base::PostTask(FROM_HERE("UPnPProcessServiceHost::StartUPnP"), mainRunner_, owner_,
                 [](UPnPServiceManager* manager) { manager->StartUPnP(); });
}

void UPnPProcessServiceHost::StopUPnP() {
  base::PostTask(FROM_HERE("UPnPProcessServiceHost::StopUPnP"), mainRunner_, owner_,
                 [](UPnPServiceManager* manager) { manager->StopUPnP(); });
}

}  // namespace upnp
