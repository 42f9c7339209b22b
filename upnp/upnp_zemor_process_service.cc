/*
 * Runs a dedicated thread that opens a client IPC channel on kChannelId and sends kPauseMessage
 * when asked. Start launches the thread and posts Connect. SyncZemorPause queues the send on that
 * thread, which reconnects if needed and schedules the channel's closing after kCloseDelay. A
 * channel error clears connected_ and queues DoReopen, which retries every kReopenDelay until
 * Connect succeeds or stopping_ is set.
 */
#include "upnp/upnp_zemor_process_service.h"

#include "ipc/ipc_channel.h"
#include "ipc/ipc_listener.h"
#include "ipc/ipc_message.h"

namespace upnp {

class UPnPZemorProcessService::Listener : public ipc::Listener {
 public:
  explicit Listener(UPnPZemorProcessService* service) : service_(service) {}

  // The main client has nothing to tell us on this channel.
  bool OnMessageReceived(const ipc::Message&) override { return false; }
  void OnChannelError() override { service_->OnChannelError(); }

 private:
  UPnPZemorProcessService* const service_;  // Owns the listener.
};

UPnPZemorProcessService::UPnPZemorProcessService() : thread_("UPnPZemorProcessService") {}

UPnPZemorProcessService::~UPnPZemorProcessService() {
  Stop();
}

bool UPnPZemorProcessService::Start() {
  if (thread_.IsRunning()) {
    return true;
  }
  // The listener must exist before Connect runs, since Connect returns false without one.
  listener_ = std::make_unique<Listener>(this);
  stopping_ = false;
  if (!thread_.Start()) {
    listener_.reset();
    return false;
  }
  thread_.task_runner()->PostTask(FROM_HERE("UPnPZemorProcessService::Start"),
                                  [this] { Connect(); });
  return true;
}

void UPnPZemorProcessService::Stop() {
  if (!thread_.IsRunning()) {
    return;
  }
  // CloseOnThread is queued before joining so teardown runs on the service thread, and stopping_
  // makes any later queued send or reopen return early.
  thread_.task_runner()->PostTask(FROM_HERE("UPnPZemorProcessService::Stop"),
                                  [this] { CloseOnThread(); });
  thread_.Stop();
}

void UPnPZemorProcessService::CloseOnThread() {
  stopping_ = true;
  CloseChannel();
  listener_.reset();
}

void UPnPZemorProcessService::SyncZemorPause() {
  // With no task runner the pause request is dropped.
  if (base::TaskRunnerRef runner = thread_.task_runner()) {
    runner->PostTask(FROM_HERE("UPnPZemorProcessService::SyncZemorPause"),
                     [this] { OnSyncZemorPause(); });
  }
}

bool UPnPZemorProcessService::Connect() {
  if (!listener_) {
    return false;
  }
  channel_ =
      std::make_unique<ipc::Channel>(kChannelId, ipc::Channel::Mode::kClient, listener_.get());
  // A failed connect leaves channel_ set but connected_ false, so the next request retries.
  connected_ = channel_->Connect();
  return connected_;
}

void UPnPZemorProcessService::OnSyncZemorPause() {
  if (stopping_) {
    return;
  }
  if (!connected_) {
    Connect();
  }
  // If connecting failed the pause is lost, but the delayed close below is still queued.
  if (channel_ && connected_) {
    channel_->Send(ipc::Message(ipc::kRoutingControl, kPauseMessage, ipc::Priority::kNormal));
  }
  // The channel lives for about a second around each request. Closing it is normal and raises
  // no reopen.
  thread_.task_runner()->PostDelayedTask(
      FROM_HERE("UPnPZemorProcessService::OnSyncZemorPause"), [this] { CloseChannel(); },
      kCloseDelay);
}

void UPnPZemorProcessService::CloseChannel() {
  channel_.reset();
  connected_ = false;
}

void UPnPZemorProcessService::OnChannelError() {
  // The channel is dead: a request arriving before the reopen must connect afresh.
  connected_ = false;
  thread_.task_runner()->PostTask(FROM_HERE("UPnPZemorProcessService::Reopen"),
                                  [this] { DoReopen(); });
}

void UPnPZemorProcessService::DoReopen() {
  if (stopping_) {
    return;
  }
  // Closes the dead channel before Connect replaces it.
  if (channel_) {
    channel_->Close();
    connected_ = false;
  }
  // Retries until a connect succeeds, each attempt kReopenDelay after the last failure.
  if (!Connect()) {
    thread_.task_runner()->PostDelayedTask(
        FROM_HERE("UPnPZemorProcessService::DoReopen"), [this] { DoReopen(); }, kReopenDelay);
  }
}

}  // namespace upnp
