#ifndef DLNA_PLAYBACK_CONTROL_DLNA_PLAYER_MANAGER_OBSERVER_H_
#define DLNA_PLAYBACK_CONTROL_DLNA_PLAYER_MANAGER_OBSERVER_H_

namespace dlna {

// What the player manager tells its observers (the main window). Called on the thread of the
// request that caused it, usually one of the UPnP stack's action threads; observers that touch
// state of another thread post there.
class DLNAPlayerManagerObserver {
 public:
  // The renderer's Stop reached the player; the item was cleared.
  virtual void OnPlayerStopped() {}
  // A new download and engine open were started for the current URI.
  virtual void OnPlayStarted() {}
  // A controller pushed a new URI; the item's fields are already updated.
  virtual void OnUpnpSetUri() {}

 protected:
  virtual ~DLNAPlayerManagerObserver() = default;
};

}  // namespace dlna

#endif  // DLNA_PLAYBACK_CONTROL_DLNA_PLAYER_MANAGER_OBSERVER_H_
