// The player engine's interfaces. The program loads the engine library at run time, calls its
// one export CreatePlayer2 and talks to the player through these COM-style interfaces. Slot
// order is fixed (the comments give each slot's index, IUnknown's three included); unused
// slots keep reserved names so the counts stay right. Never reorder or insert.
//
// Threads: every IMediaPlayer slot may be called from any thread; calls return without waiting
// for decoding or output. Events and notifications arrive on the engine's own threads, one at a
// time and in order, with no engine lock held, so a callback may call back into the player.
// A callback should not drop the last reference to the player (the engine then cannot join its
// event thread, and the library must stay loaded until the callback returns).
//
// Times are in 100-nanosecond units; volumes in 0-100.

#ifndef ENGINE_INTERFACES_MEDIA_PLAYER_H_
#define ENGINE_INTERFACES_MEDIA_PLAYER_H_

#include <cstddef>
#include <cstdint>

#include "engine/interfaces/com_types.h"
#include "engine/interfaces/media_stream.h"

// {17A26919-D017-484B-8559-5D3E5CD41254}
inline constexpr GUID kIidIMediaPlayer = {0x17A26919,
                                          0xD017,
                                          0x484B,
                                          {0x85, 0x59, 0x5D, 0x3E, 0x5C, 0xD4, 0x12, 0x54}};
// {F10AF13F-46DC-4DD1-A407-BD7B689A89DF}
inline constexpr GUID kIidIMediaPlayerNotifySource = {
    0xF10AF13F,
    0x46DC,
    0x4DD1,
    {0xA4, 0x07, 0xBD, 0x7B, 0x68, 0x9A, 0x89, 0xDF}};
// {203C3DAB-212B-42D4-8DE5-23EC204C1251}
inline constexpr GUID kIidIMediaPlayerConfig = {0x203C3DAB,
                                                0x212B,
                                                0x42D4,
                                                {0x8D, 0xE5, 0x23, 0xEC, 0x20, 0x4C, 0x12, 0x51}};

// Filled by IMediaPlayer::QueryMediaInfo. Fields the engine does not know stay 0.
struct EngineMediaInfo {
  int32_t sampleRate;  // Of the decoded stream, Hz.
  int32_t channels;
  int32_t bitRate;     // Bits per second, as the container or codec reports it.
  int32_t seekable;    // 1 when Seek can work.
  int64_t totalBytes;  // The stream's total size, 0 while unknown.
  int64_t duration;    // 100-ns units, 0 while unknown.
};
static_assert(sizeof(EngineMediaInfo) == 32);
static_assert(offsetof(EngineMediaInfo, duration) == 24);

// Receives the player's events. Implemented by the program.
class IMediaPlayerEvents : public IUnknown {
 public:
  // `sequence` is the number given to the IMediaPlayer::Open the event belongs to.
  virtual HRESULT OnStarted(int32_t sequence) = 0;  // 3: the media is open, playback may begin.
  virtual HRESULT OnOpened(int32_t sequence) = 0;   // 4: right after OnStarted.
  // 5-7 tell the play state as the commands set it, at once; a state event repeats only when
  // the state changes.
  virtual HRESULT OnPaused(int32_t sequence) = 0;   // 5
  virtual HRESULT OnPlaying(int32_t sequence) = 0;  // 6: Play accepted (also on resume).
  // 7: Stop, end of media, or an error. An item replaced by a new Open gets OnClosed only.
  virtual HRESULT OnStopped(int32_t sequence) = 0;
  virtual HRESULT OnEnded(int32_t sequence) = 0;   // 8: natural end; OnStopped follows.
  virtual HRESULT OnSeeked(int32_t sequence) = 0;  // 9: a Seek has landed.
  // 10: the stream failed or the media cannot be decoded; OnStopped and OnClosed follow.
  virtual HRESULT OnError(int32_t sequence) = 0;
  // 11, with the positions while playing: percent of the stream's bytes present (0 while the
  // total is unknown), and milliseconds of media ready ahead of the playback position (queued
  // audio plus downloaded bytes, converted with the bit rate).
  virtual HRESULT OnBuffering(int32_t percent, int32_t bufferedMs) = 0;
  // 12: percent of the stream's bytes present (-1 while the total is unknown).
  virtual HRESULT OnDownloadProgress(int32_t percent) = 0;
  virtual HRESULT OnPosition(int32_t sequence, int64_t position) = 0;  // 13: 4+ times a second.
  virtual HRESULT OnDuration(int32_t sequence, int64_t duration) = 0;  // 14: when known.
  // 15: the decoded audio's format; bit rate in kbit/s (0 if unknown).
  virtual HRESULT OnAudioFormat(int32_t sampleRate, int32_t channels, int32_t kbps) = 0;
  virtual HRESULT OnUnderrun() = 0;  // 16: output ran dry while data was late.
  // 17: that item was closed (Stop, a new Open, a failure); its stream reference is dropped.
  virtual HRESULT OnClosed(int32_t sequence) = 0;
  virtual HRESULT Reserved18(int32_t a, int32_t b, int32_t c) = 0;  // 18: not sent.
  virtual HRESULT Reserved19(int32_t a, int32_t b, int32_t c) = 0;  // 19: not sent.
  virtual HRESULT OnVolumeChanged(int32_t volume) = 0;              // 20: after SetVolume.
  virtual HRESULT OnMuteChanged(int32_t mute) = 0;                  // 21: after SetMute.
  virtual HRESULT OnVolumeState(int32_t volume, int32_t mute) = 0;  // 22: not sent yet.

 protected:
  ~IMediaPlayerEvents() = default;
};

// Services the program offers the engine. Implemented by the program.
class IMediaPlayerHost : public IUnknown {
 public:
  // 3: behaviour flags for the engine; 0 = defaults (audio only, no video surface).
  virtual int32_t GetHostFlags() = 0;

 protected:
  ~IMediaPlayerHost() = default;
};

// Secondary diagnostics, registered through IMediaPlayerNotifySource. Implemented by the program.
class IMediaPlayerNotify : public IUnknown {
 public:
  // 3: a diagnostic: kNotify* code and a value (an FFmpeg or SDL error code, a count...).
  virtual HRESULT OnEngineMessage(int32_t code, int32_t value) = 0;
  // 4: output queue state: queued audio (ms), buffered media (ms), underruns, reads that
  // found late data.
  virtual HRESULT OnQueueStatus(int32_t queuedMs,
                                int32_t bufferedMs,
                                int32_t underruns,
                                int32_t lateReads) = 0;
  // 5: the audio output in use: kAudioOutput*.
  virtual HRESULT OnAudioOutput(int32_t kind) = 0;
  virtual HRESULT Reserved6(int32_t value) = 0;  // 6: not sent.

 protected:
  ~IMediaPlayerNotify() = default;
};

inline constexpr int32_t kNotifyOpenFailed = 1;    // value: FFmpeg error code.
inline constexpr int32_t kNotifyDecodeFailed = 2;  // value: 0.
inline constexpr int32_t kNotifyStreamFailed = 3;  // value: -1 (the stream's read failed).
inline constexpr int32_t kNotifyAudioFailed = 4;   // value: 0 (no audio device opened).

inline constexpr int32_t kAudioOutputDevice = 0;  // SDL's chosen driver.
inline constexpr int32_t kAudioOutputDummy = 1;   // Fallback: no sound server, nothing heard.

class IMediaPlayerNotifySource : public IUnknown {
 public:
  // 3: registers (or with null, removes) the notification sink; the player holds a reference.
  virtual HRESULT SetNotify(IMediaPlayerNotify* notify) = 0;

 protected:
  ~IMediaPlayerNotifySource() = default;
};

class IMediaPlayerConfig : public IUnknown {
 public:
  // 3: engine log verbosity on standard error: 0 = warnings and errors, 1 = info, 2 = debug.
  virtual HRESULT SetLogLevel(int32_t level) = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT Reserved6() = 0;
  // 7: the per-user data folder (UTF-8); the engine may keep small files there.
  virtual HRESULT SetDataDirectory(const char* path) = 0;

 protected:
  ~IMediaPlayerConfig() = default;
};

// The player. Created by CreatePlayer2 with one reference.
class IMediaPlayer : public IUnknown {
 public:
  // 3: closes whatever was open and opens `stream`, which the player holds until the item is
  // closed (Stop, the next Open, a failure) or the player is destroyed; an item that played to
  // its end stays open. Returns at once; OnStarted and OnOpened follow when the media is open,
  // OnError, OnStopped and OnClosed when it cannot be. `flags` is reserved: pass 0.
  virtual HRESULT Open(IMediaStream* stream, int32_t sequence, int32_t flags) = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT Reserved5() = 0;
  // 6: starts or resumes; after the end, starts again from the beginning (or from where a Seek
  // since the end put it). S_FALSE when nothing is open.
  virtual HRESULT Play() = 0;
  virtual HRESULT Pause() = 0;  // 7
  // 8: closes the media and releases the stream; a read waiting for late data is cancelled.
  virtual HRESULT Stop() = 0;
  // 9: 100-ns units from the start; also while paused or opening. OnPosition (the target) and
  // OnSeeked follow when it has landed.
  virtual HRESULT Seek(int64_t position) = 0;
  virtual HRESULT GetPosition(int64_t* position) = 0;  // 10: 100-ns units.
  virtual HRESULT SetVolume(int32_t volume) = 0;       // 11: clamped to 0-100.
  virtual int32_t GetVolume() = 0;                     // 12: 0-100.
  virtual HRESULT SetMute(int32_t mute) = 0;           // 13: non-zero mutes.
  virtual HRESULT Reserved14() = 0;
  virtual HRESULT Reserved15() = 0;
  virtual HRESULT Reserved16() = 0;
  virtual HRESULT QueryMediaInfo(EngineMediaInfo* info) = 0;  // 17
  virtual HRESULT Reserved18() = 0;
  virtual HRESULT Reserved19() = 0;
  virtual HRESULT Reserved20() = 0;
  virtual HRESULT Reserved21() = 0;
  virtual HRESULT Reserved22() = 0;
  virtual HRESULT Reserved23() = 0;
  virtual HRESULT Reserved24() = 0;
  virtual HRESULT Reserved25() = 0;
  virtual HRESULT Reserved26() = 0;

 protected:
  ~IMediaPlayer() = default;
};

// The library's one export: stores a new player with one reference in `*player`. The player
// holds references to `events` and `host` (either may be null) until it is destroyed. Releasing
// the last reference stops playback and joins every engine thread, so the library can be
// unloaded right after.
extern "C" {
using CreatePlayer2Function = HRESULT(IMediaPlayer** player,
                                      IMediaPlayerEvents* events,
                                      IMediaPlayerHost* host);
}
inline constexpr char kCreatePlayer2Symbol[] = "CreatePlayer2";
inline constexpr char kEngineLibraryFileName[] = "libzmplayer.so";

#endif  // ENGINE_INTERFACES_MEDIA_PLAYER_H_
