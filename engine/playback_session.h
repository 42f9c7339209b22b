// One opened item: a decode thread ("zmplayer decode") that reads the stream through FFmpeg
// and feeds the player's AudioOutput, from IMediaPlayer::Open until Stop, the next Open, a
// failure or the player's destruction.
//
// Commands (SetPlaying, RequestSeek, Restart, Cancel) and the getters may be called from any
// thread; they only set flags and wake the decode thread. Results go to the SessionHost from
// the decode thread. After Cancel the thread stops promptly, even while it waits for late
// data, and reports nothing more; it drops its stream reference before it finishes.

#ifndef ENGINE_PLAYBACK_SESSION_H_
#define ENGINE_PLAYBACK_SESSION_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "engine/audio_decoder.h"
#include "engine/audio_output.h"
#include "engine/interfaces/com_ptr.h"
#include "engine/interfaces/media_stream.h"
#include "engine/stream_io.h"

namespace zmplayer {

class PlaybackSession;

// Implemented by the player; called on the session's decode thread.
class SessionHost {
 public:
  virtual void OnSessionOpened(PlaybackSession* session, const AudioDecoder::Info& info) = 0;
  virtual void OnSessionAudioOutput(PlaybackSession* session, AudioOutput::DeviceKind kind) = 0;
  virtual void OnSessionSeeked(PlaybackSession* session, int64_t position) = 0;
  // Everything was played; the session stays open (a Play starts it again from the start).
  virtual void OnSessionEnded(PlaybackSession* session, int64_t position) = 0;
  // The session cannot go on; its thread finishes right after. `code` is a kNotify* value.
  virtual void OnSessionFailed(PlaybackSession* session, int32_t code, int32_t value) = 0;

 protected:
  ~SessionHost() = default;
};

class PlaybackSession final : private ReadWaiter {
 public:
  // `output` and `host` must outlive the session; it writes to `output` as `token`.
  PlaybackSession(IMediaStream* stream,
                  int32_t sequence,
                  uint64_t token,
                  AudioOutput* output,
                  SessionHost* host);
  PlaybackSession(const PlaybackSession&) = delete;
  PlaybackSession& operator=(const PlaybackSession&) = delete;
  // Cancels and joins.
  ~PlaybackSession();

  void Start();
  void SetPlaying(bool playing);
  // After the end: seeks to the start (unless a seek is pending) and plays.
  void Restart();
  void RequestSeek(int64_t position);
  void Cancel();
  void Join();

  int32_t sequence() const { return sequence_; }
  uint64_t token() const { return token_; }
  bool opened() const { return opened_; }
  bool ended() const { return ended_; }
  // True once the thread will make no more host calls.
  bool finished() const { return finished_; }

  // Playback position, 100-ns units. From a seek request until the decoder has landed, the
  // target (as a controller expects right after its Seek), never the old place.
  int64_t Position() const;
  // Media ready ahead of the playback position: queued audio plus stream bytes present ahead of
  // the decoder (converted with the bit rate), in milliseconds.
  int32_t BufferedMs() const;
  // Percent of the stream's bytes present; -1 while the total is unknown.
  int32_t AvailablePercent() const;
  int64_t Duration() const { return duration_; }
  int64_t TotalBytes() const { return totalBytes_; }
  int32_t SampleRate() const { return sampleRate_; }
  int32_t Channels() const { return channels_; }
  int32_t BitRate() const { return bitRate_; }
  // True while the decoder waits for late data.
  bool WaitingForData() const { return waitingForData_; }
  // Reads that found the stream's data late.
  uint32_t LateReads() const { return lateReads_; }

 private:
  void Run();
  // Decodes and plays until cancelled or failed.
  void PlayLoop(StreamIo& io, AudioDecoder& decoder);
  // ReadWaiter, on the decode thread.
  bool ShouldInterruptRead() override;
  void WaitForData(std::chrono::milliseconds delay) override;

  void Wake();
  void WaitForCommand(std::chrono::milliseconds delay);
  // Tracks whether enough audio is queued to (re)start the output.
  void UpdatePriming();
  // Applies the wanted play state to the device. False when no device can be opened.
  bool ApplyPlayState();
  void UpdateStreamFigures(const StreamIo& io);

  const int32_t sequence_;
  const uint64_t token_;
  ComPtr<IMediaStream> stream_;  // Dropped by the decode thread when it finishes.
  AudioOutput* const output_;
  SessionHost* const host_;

  // Commands.
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> playing_{false};
  std::atomic<int64_t> seekTarget_{-1};
  std::atomic<int64_t> shownSeek_{-1};  // The requested target until the decoder is there.
  std::mutex lock_;
  std::condition_variable wake_;
  bool commandPending_ = false;  // Guarded by lock_.

  // Written by the decode thread.
  std::atomic<bool> opened_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> deviceFailed_{false};
  std::atomic<int64_t> positionBase_{0};
  std::atomic<int64_t> duration_{0};
  std::atomic<int64_t> totalBytes_{0};
  std::atomic<int64_t> bytesAhead_{0};
  std::atomic<int64_t> availableEnd_{0};
  std::atomic<int32_t> sampleRate_{0};
  std::atomic<int32_t> channels_{0};
  std::atomic<int32_t> bitRate_{0};
  std::atomic<uint32_t> lateReads_{0};
  std::atomic<bool> waitingForData_{false};
  // Decode thread only.
  bool devicePlaying_ = false;
  bool primed_ = false;
  bool inputDone_ = false;
  AudioOutput::DeviceKind deviceKind_ = AudioOutput::DeviceKind::kNone;

  std::thread thread_;
};

}  // namespace zmplayer

#endif  // ENGINE_PLAYBACK_SESSION_H_
