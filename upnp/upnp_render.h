#ifndef UPNP_UPNP_RENDER_H_
#define UPNP_UPNP_RENDER_H_

#include <atomic>
#include <mutex>
#include <string>

#include "base/thread_checker.h"
#include "upnp/sdk/device_host.h"
#include "upnp/transport_state.h"
#include "upnp/upnp_render_base.h"

namespace upnp {

class UPnPRenderDelegate;

// The UPnP MediaRenderer device: one root device with AVTransport, ConnectionManager and
// RenderingControl, a fresh UUID per object, the "/thumb" path, and the action handlers that
// relay a controller's requests to the delegate (the renderer service, then the player).
//
// A controller's Play sets the transport state to PLAYING, and a controller's SetVolume or
// SetMute that the player took sets "Volume" or "Mute"; otherwise the state follows what the
// player reports through UPnPRenderControl (OnStopped, OnPlayStateChanged, OnVolumeChanged,
// OnMuteChanged). While revoked, every action is refused with 721 "Non-allowed use".
//
// Ownership: created by UPnPRenderService and held by shared_ptr (the UPnP stack and in-flight
// requests keep references too). A stopped device cannot be started again.
//
// Threads: Start, Stop, SetDelegate and SetupServices run on the owner's thread (the main thread).
// OnAction and ProcessHttpGetRequest run on the stack's task threads, several at once. The player
// events may come from any thread; they are serialised by lock_.
class UPnPRender : public UPnPRenderBase, public sdk::DeviceHost {
 public:
  UPnPRender();
  ~UPnPRender() override;

  // UPnPRenderBase:
  void Start(sdk::UPnPStack* upnp) override;
  void Stop(sdk::UPnPStack* upnp) override;
  void SetDelegate(UPnPRenderDelegate* delegate) override;

  // sdk::DeviceHost:
  sdk::Result SetupServices() override;
  sdk::Result OnAction(sdk::Action& action) override;
  sdk::Result ProcessHttpGetRequest(const sdk::HttpGetRequest& request,
                                    sdk::HttpGetResponse& response) override;

  // Player side, through UPnPRenderControl; any thread.
  bool IsStarted() const { return started_; }
  bool IsIdle() const { return idle_; }
  // Lets controllers act again; the next SetAVTransportURI ends the idle time.
  void Allow();
  // Refuses every action until Allow(); the transport state becomes STOPPED and "DRMState"
  // DEVICE_REVOCATION.
  void Revoke();
  void OnStopped();
  void OnPlayStateChanged(bool paused);
  void OnVolumeChanged(int volume);
  void OnMuteChanged(bool mute);

 private:
  using Handler = sdk::Result (UPnPRender::*)(sdk::Action& action);
  struct DispatchEntry {
    const char* action;
    Handler handler;
  };
  static const DispatchEntry kDispatch[];

  // AVTransport.
  sdk::Result OnNext(sdk::Action& action);
  sdk::Result OnPause(sdk::Action& action);
  sdk::Result OnPlay(sdk::Action& action);
  sdk::Result OnPrevious(sdk::Action& action);
  sdk::Result OnSeek(sdk::Action& action);
  sdk::Result OnStop(sdk::Action& action);
  sdk::Result OnSetAVTransportURI(sdk::Action& action);
  sdk::Result OnSetPlayMode(sdk::Action& action);
  sdk::Result OnGetMediaOrPositionInfo(sdk::Action& action);
  // RenderingControl.
  sdk::Result OnSetVolume(sdk::Action& action);
  sdk::Result OnGetVolume(sdk::Action& action);
  sdk::Result OnGetVolumeDBRange(sdk::Action& action);
  sdk::Result OnSetMute(sdk::Action& action);
  // ConnectionManager.
  sdk::Result OnGetCurrentConnectionInfo(sdk::Action& action);
  // Everything else: the out-arguments come from the state variables.
  sdk::Result OnStateVariableQuery(sdk::Action& action);

  // Brings the AVTransport position and media variables up to date from the player.
  void RefreshPositionInfo();
  // Sets "TransportState" and transportState_ together; lock_ must be held.
  void SetTransportStateLocked(TransportState state);
  // Sets one variable of the service if it exists; the result is ignored, as for all the
  // renderer's own writes.
  void SetVariable(const char* serviceType, const char* name, const std::string& value);

  // Owner thread only (read from other threads through IsStarted()).
  std::atomic<bool> started_{false};
  bool retired_ = false;  // Stopped once; never started again.

  // Set on the owner thread, read on the action threads.
  std::atomic<UPnPRenderDelegate*> delegate_{nullptr};
  std::atomic<bool> allowed_{true};
  std::atomic<bool> idle_{true};

  std::mutex lock_;
  // Guarded by lock_.
  std::string currentUri_;
  std::string currentUriMetaData_;
  TransportState transportState_ = TransportState::kNoMediaPresent;
  base::ThreadChecker threadChecker_;
};

}  // namespace upnp

#endif  // UPNP_UPNP_RENDER_H_
