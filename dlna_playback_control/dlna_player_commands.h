#ifndef DLNA_PLAYBACK_CONTROL_DLNA_PLAYER_COMMANDS_H_
#define DLNA_PLAYBACK_CONTROL_DLNA_PLAYER_COMMANDS_H_

#include <string>

#include "base/media_time.h"

namespace dlna {

// The player manager as the main window drives it: commands that act on the player and then
// push the resulting state into the renderer (so that subscribed controllers see it), and the
// few queries and reports the window needs.
//
// Threads: commands and reports are called on the main thread; the queries from any thread.
class DLNAPlayerCommands {
 public:
  // Engine Play, then the renderer reads PLAYING.
  virtual void Play() = 0;
  virtual void Seek(base::MediaTime position) = 0;
  // Engine Pause, then the renderer reads PAUSED_PLAYBACK.
  virtual void Pause() = 0;
  virtual void MuteOn() = 0;
  virtual void MuteOff() = 0;
  // Clamped by the player; the renderer is told the value passed in.
  virtual void SetVolume(int volume) = 0;
  // Engine Stop, then the renderer reads STOPPED.
  virtual void Stop() = 0;
  // Stop, refuse the renderer's actions, and restart the UPnP stack half a second later so a
  // controller can connect again.
  virtual void Disconnect() = 0;

  // The renderer's TransportState follows a stop, pause or resume that the player reported.
  virtual void ReportStopped() = 0;
  virtual void ReportPlayStateChanged(bool paused) = 0;
  // Ends playback for good (quit): stops the download, clears the player's listener, stops the
  // engine.
  virtual void Shutdown() = 0;

  // The pushed item.
  virtual std::string GetTitle() = 0;
  virtual std::string GetUserName() = 0;
  virtual std::string GetPhoneName() = 0;
  // 100 ns units, from the item's metadata (0 when it had none).
  virtual base::MediaTime GetResourceDuration() = 0;

 protected:
  virtual ~DLNAPlayerCommands() = default;
};

}  // namespace dlna

#endif  // DLNA_PLAYBACK_CONTROL_DLNA_PLAYER_COMMANDS_H_
