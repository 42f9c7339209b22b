#ifndef UPNP_UPNP_RENDER_BASE_H_
#define UPNP_UPNP_RENDER_BASE_H_

namespace upnp {

namespace sdk {
class UPnPStack;
}  // namespace sdk

class UPnPRenderDelegate;

// The renderer device as its owner (UPnPRenderService) drives it. All operations run on the
// owner's thread.
class UPnPRenderBase {
 public:
  virtual ~UPnPRenderBase() = default;

  // Adds the device to `upnp` (which publishes it); a second call is a no-op.
  virtual void Start(sdk::UPnPStack* upnp) = 0;
  // Removes the device from `upnp`; the device cannot be started again afterwards.
  virtual void Stop(sdk::UPnPStack* upnp) = 0;
  // Not owned; must outlive the device or be replaced first.
  virtual void SetDelegate(UPnPRenderDelegate* delegate) = 0;
};

}  // namespace upnp

#endif  // UPNP_UPNP_RENDER_BASE_H_
