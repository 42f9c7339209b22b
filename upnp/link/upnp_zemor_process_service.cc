/*
 * Runs the pause endpoint. The channel is built in client mode with no listener, and Start() and
 * Stop() only drive its thread. SyncZemorPause() moves each request onto the channel's task
 * runner, so the connect, the send and the delayed close all run on the endpoint thread.
 */
#include "upnp/link/upnp_zemor_process_service.h"

#include "base/task_runner.h"
#include "base/thread_checker.h"
#include "ipc/ipc_message.h"

namespace upnp {

UPnPZemorProcessService::UPnPZemorProcessService()
    : channel_("UPnPZemorProcessService", kChannelId, ipc::Channel::Mode::kClient, nullptr) {}

UPnPZemorProcessService::~UPnPZemorProcessService() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  Stop();
}

bool UPnPZemorProcessService::Start() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  return channel_.Start();
}

void UPnPZemorProcessService::Stop() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  channel_.Stop();
}

void UPnPZemorProcessService::SyncZemorPause() {
  // When the channel has no task runner, the request is dropped without a trace.
  if (base::TaskRunnerRef runner = channel_.task_runner()) {
    runner->PostTask(FROM_HERE("UPnPZemorProcessService::SyncZemorPause"),
                     [this] { OnSyncZemorPause(); });
  }
}

void UPnPZemorProcessService::OnSyncZemorPause() {
  // Requests that reach the thread while the channel is stopping are skipped, so none of them
  // reconnects it.
  if (channel_.IsStopping()) {
    return;
  }
  // A second request within the close delay reuses the open channel. The first request's close
  // still fires, so the channel may close less than a second after the second send.
  if (!channel_.IsConnected()) {
    channel_.Connect();
  }
  channel_.Send(ipc::Message(ipc::kRoutingControl, kPauseMessage, ipc::Priority::kNormal));
  // The channel lives for about a second around each request. Closing it is normal and raises
  // no reopen.
  channel_.task_runner()->PostDelayedTask(
      FROM_HERE("UPnPZemorProcessService::OnSyncZemorPause"), [this] { channel_.Close(); },
      kCloseDelay);
}

}  // namespace upnp
