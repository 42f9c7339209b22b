#ifndef UPNP_LINK_UPNP_PROCESS_SERVICE_HOST_H_
#define UPNP_LINK_UPNP_PROCESS_SERVICE_HOST_H_

#include <cstdint>
#include <memory>

#include "base/clock.h"
#include "base/task_runner.h"
#include "base/thread_checker.h"
#include "base/weak_ptr.h"
#include "ipc/reopening_channel.h"

namespace upnp {

class UPnPServiceManager;

// The main client's way in: serves "UPnPZemorChannel_DLNA2Zemor", on which the main client asks
// this program to start (0x690008) or stop (0x69000a) its renderer. Both requests are carried to
// the owner's UPnPServiceManager on the thread that created the endpoint (the main thread); any
// other message is not handled. After a channel error (the main client went away, bad data) the
// endpoint serves afresh, retrying every 50 ms until it can.
//
// Threads: created, started, stopped and destroyed on the main thread; all channel work runs on
// the endpoint's own thread "UPnPProcessServiceHost". StartUPnP()/StopUPnP() may be called from
// any thread.
class UPnPProcessServiceHost {
 public:
  static constexpr char kChannelId[] = "UPnPZemorChannel_DLNA2Zemor";
  static constexpr uint32_t kStartUPnPMessage = 0x690008;
  static constexpr uint32_t kStopUPnPMessage = 0x69000a;
  static constexpr base::TimeDelta kReopenDelay = ipc::ReopeningChannel::kReopenDelay;

  // `owner` is reached only through tasks posted to the current thread's loop; they are dropped
  // once the owner has gone.
  explicit UPnPProcessServiceHost(base::WeakPtr<UPnPServiceManager> owner);
  ~UPnPProcessServiceHost();  // Stop()s.
  UPnPProcessServiceHost(const UPnPProcessServiceHost&) = delete;
  UPnPProcessServiceHost& operator=(const UPnPProcessServiceHost&) = delete;

  // Starts the endpoint thread and begins serving. False when the thread could not start; a
  // second call while running does nothing.
  bool Start();
  // Closes the channel and stops the thread (tasks already queued run first).
  void Stop();

  // Asks the owner, on the main thread, to start or stop the renderer.
  void StartUPnP();
  void StopUPnP();

 private:
  class Listener;

  base::WeakPtr<UPnPServiceManager> owner_;
  base::TaskRunnerRef mainRunner_;  // The creating thread's loop; may be null.
  // Called on the endpoint thread; outlives the channel, which is declared after it.
  std::unique_ptr<Listener> listener_;
  ipc::ReopeningChannel channel_;
  base::ThreadChecker threadChecker_;
};

}  // namespace upnp

#endif  // UPNP_LINK_UPNP_PROCESS_SERVICE_HOST_H_
