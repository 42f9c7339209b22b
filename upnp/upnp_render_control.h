#ifndef UPNP_UPNP_RENDER_CONTROL_H_
#define UPNP_UPNP_RENDER_CONTROL_H_

namespace upnp {

class UPnPRender;

// The handle through which the rest of the program (the player manager, the main window) pushes
// the player's state into the current renderer and allows or revokes controllers. Every operation
// does nothing, or answers false, without a renderer.
//
// Owned by UPnPRenderService together with its renderer, and replaced with it on every Start();
// do not keep the pointer across a Stop()/Start(). Any thread.
class UPnPRenderControl {
 public:
  // `render` is not owned; UPnPRenderService deletes the control before releasing the renderer.
  explicit UPnPRenderControl(UPnPRender* render);
  virtual ~UPnPRenderControl();
  UPnPRenderControl(const UPnPRenderControl&) = delete;
  UPnPRenderControl& operator=(const UPnPRenderControl&) = delete;

  // The renderer is published on a UPnP stack.
  virtual bool IsStarted();
  // Controllers may act again; the renderer is idle until a controller sets a URI.
  virtual void Allow();
  // Refuses every action ("Non-allowed use") until Allow(); the transport state becomes STOPPED.
  virtual void Revoke();
  // No controller has set a URI since the last Allow().
  virtual bool IsIdle();
  // Player reports: the transport state becomes STOPPED, PAUSED_PLAYBACK or PLAYING.
  virtual void OnStopped();
  virtual void OnPlayStateChanged(bool paused);
  // Player reports of volume (0..100) and mute changes made outside a controller's request.
  virtual void OnVolumeChanged(int volume);
  virtual void OnMuteChanged(bool mute);

 private:
  UPnPRender* const render_;
};

}  // namespace upnp

#endif  // UPNP_UPNP_RENDER_CONTROL_H_
