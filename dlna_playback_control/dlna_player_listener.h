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

  virtual void OnStarted(int32_t /*sequence*/) {}                       // 1
  virtual void OnOpened(int32_t /*sequence*/) {}                        // 2
  virtual void OnPaused(int32_t /*sequence*/) {}                        // 3
  virtual void OnPlaying(int32_t /*sequence*/) {}                       // 4
  virtual void OnStopped(int32_t /*sequence*/) {}                       // 5
  virtual void OnPlayEnded(int32_t /*sequence*/) {}                     // 6
  virtual void OnSeeked(int32_t /*sequence*/) {}                        // 7
  virtual void OnPlayError(int32_t /*sequence*/) {}                     // 8
  virtual void OnCacheProgress(int32_t /*percent*/, int32_t /*bufferedMs*/) {}  // 9
  virtual void OnDownloadProgress(int32_t /*percent*/) {}               // 10
  virtual void OnPositionUpdate(int32_t /*sequence*/, base::MediaTime /*position*/) {}  // 11
  virtual void OnDurationUpdate(int32_t /*sequence*/, base::MediaTime /*duration*/) {}  // 12
  virtual void OnAudioFormat(int32_t /*sampleRate*/, int32_t /*channels*/, int32_t /*kbps*/) {
  }  // 13
  virtual void OnUnderrun() {}                                          // 14
  virtual void OnClosed(int32_t /*sequence*/) {}                        // 15
  virtual void OnVolumeChanged(int32_t /*volume*/) {}                   // 16
  virtual void OnMuteChanged(int32_t /*mute*/) {}                       // 17
  virtual void OnReserved18() {}                                        // 18
  virtual void OnReserved19() {}                                        // 19
  virtual void OnEngineMessage(int32_t /*code*/, int32_t /*value*/) {}  // 20
  virtual void OnQueueStatus(int32_t /*queuedMs*/,
                             int32_t /*bufferedMs*/,
                             int32_t /*underruns*/,
                             int32_t /*lateReads*/) {}                  // 21
  virtual void OnAudioOutput(int32_t /*kind*/) {}                       // 22
  virtual void OnNotifyReserved(int32_t /*value*/) {}                   // 23
  virtual void OnEngineLoadFailed() {}                                  // 24
};

}  // namespace dlna

#endif  // DLNA_PLAYBACK_CONTROL_DLNA_PLAYER_LISTENER_H_
