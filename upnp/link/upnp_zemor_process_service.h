#ifndef UPNP_LINK_UPNP_ZEMOR_PROCESS_SERVICE_H_
#define UPNP_LINK_UPNP_ZEMOR_PROCESS_SERVICE_H_

#include <cstdint>

#include "base/clock.h"
#include "base/thread_checker.h"
#include "ipc/reopening_channel.h"

namespace upnp {

// Asks the main client to pause its own playback whenever a controller pushes a new media URI
// here, so that the two never play at once. Each request connects (as a client) to the main
// client's "UPnPZemorChannel_Zemor2DLNA" if not connected, sends one pause message (0x69000c,
// control routing id, normal priority) and closes the channel a second later; when the main
// client is not there, the request is dropped. After a channel error the endpoint reconnects,
// retrying every 50 ms until it can. Nothing that arrives on the channel is handled.
//
// Threads: created, started, stopped and destroyed on one thread (the main thread); all channel
// work runs on the endpoint's own thread "UPnPZemorProcessService". SyncZemorPause() may be
// called from any thread while the endpoint exists.
class UPnPZemorProcessService {
 public:
  static constexpr char kChannelId[] = "UPnPZemorChannel_Zemor2DLNA";
  static constexpr uint32_t kPauseMessage = 0x69000c;
  static constexpr base::TimeDelta kCloseDelay{1000};
  static constexpr base::TimeDelta kReopenDelay = ipc::ReopeningChannel::kReopenDelay;

  UPnPZemorProcessService();
  ~UPnPZemorProcessService();  // Stop()s.
  UPnPZemorProcessService(const UPnPZemorProcessService&) = delete;
  UPnPZemorProcessService& operator=(const UPnPZemorProcessService&) = delete;

  // Starts the endpoint thread and tries to connect once. False when the thread could not start;
  // a second call while running does nothing.
  bool Start();
  // Closes the channel and stops the thread (tasks already queued run first; the pending
  // closes of earlier requests are dropped with the channel).
  void Stop();

  // Sends one pause request (see above).
  void SyncZemorPause();

 private:
  // Endpoint thread.
  void OnSyncZemorPause();

  // The main client has nothing to tell us on this channel: no listener.
  ipc::ReopeningChannel channel_;
  base::ThreadChecker threadChecker_;
};

}  // namespace upnp

#endif  // UPNP_LINK_UPNP_ZEMOR_PROCESS_SERVICE_H_
