#ifndef DLNA_PLAYBACK_CONTROL_DLNA_PLAYER_LISTENER_H_
#define DLNA_PLAYBACK_CONTROL_DLNA_PLAYER_LISTENER_H_

#include <cstdint>

#include "base/media_time.h"

namespace dlna {

// The player's events as DLNAPlayer hands them on (the main window listens). Slots 1-15 carry
// the engine's events 3-17 in order, 16 and 17 its volume and mute, 20-23 its secondary
// notifications; 24 is reserved for a failed engine load. Every slot has an empty default.
//
// Threads: called on the engine's threads, synchronously, one event at a time; a listener that
// touches state of another thread posts there. It must not block on the main thread.
class DLNAPlayerListener {
 public:
  virtual ~DLNAPlayerListener() = default;

  // Slots 1-8: the media's life (sequence = the number given to the engine's Open).
  virtual void OnStarted(int32_t /*sequence*/) {}
  virtual void OnOpened(int32_t /*sequence*/) {}
  virtual void OnPaused(int32_t /*sequence*/) {}
  virtual void OnPlaying(int32_t /*sequence*/) {}
  virtual void OnStopped(int32_t /*sequence*/) {}
  virtual void OnPlayEnded(int32_t /*sequence*/) {}
  virtual void OnSeeked(int32_t /*sequence*/) {}
  virtual void OnPlayError(int32_t /*sequence*/) {}
  // Slots 9-15: progress and format.
  virtual void OnCacheProgress(int32_t /*percent*/, int32_t /*bufferedMs*/) {}
  virtual void OnDownloadProgress(int32_t /*percent*/) {}
  virtual void OnPositionUpdate(int32_t /*sequence*/, base::MediaTime /*position*/) {}
  virtual void OnDurationUpdate(int32_t /*sequence*/, base::MediaTime /*duration*/) {}
  virtual void OnAudioFormat(int32_t /*sampleRate*/, int32_t /*channels*/, int32_t /*kbps*/) {}
  virtual void OnUnderrun() {}
  virtual void OnClosed(int32_t /*sequence*/) {}
  // Slots 16-19: volume (0-100) and mute; 18 and 19 are never called.
  virtual void OnVolumeChanged(int32_t /*volume*/) {}
  virtual void OnMuteChanged(int32_t /*mute*/) {}
  virtual void OnReserved18() {}
  virtual void OnReserved19() {}
  // Slots 20-23: the engine's secondary notifications.
  virtual void OnEngineMessage(int32_t /*code*/, int32_t /*value*/) {}
  virtual void OnQueueStatus(int32_t /*queuedMs*/,
                             int32_t /*bufferedMs*/,
                             int32_t /*underruns*/,
                             int32_t /*lateReads*/) {}
  virtual void OnAudioOutput(int32_t /*kind*/) {}
  virtual void OnNotifyReserved(int32_t /*value*/) {}
  // Slot 24: the engine library could not be loaded (nothing raises it: the loader falls back to
  // a placeholder player quietly).
  virtual void OnEngineLoadFailed() {}
};

}  // namespace dlna

#endif  // DLNA_PLAYBACK_CONTROL_DLNA_PLAYER_LISTENER_H_
