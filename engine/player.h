// The engine's player object behind CreatePlayer2: IMediaPlayer, IMediaPlayerNotifySource and
// IMediaPlayerConfig on one reference count.
//
// Threads: every interface slot may be called from any thread and returns without waiting for
// I/O. Each Open starts a PlaybackSession (decode thread); events go out through an
// EventDispatcher (event thread) in the order the player decided them. Releasing the last
// reference stops playback and joins the event thread, every decode thread and SDL's audio
// thread. Released from inside an event callback, the player cannot join the event thread it
// runs on; that thread is detached and ends right after the callback, so the library must then
// stay loaded until the callback has returned.
//
// Events: Open → (when open) started, opened, duration, format; Play → playing at once;
// Pause → paused; Stop → stopped, closed; natural end → position, ended, stopped; a failure →
// error, stopped, closed. A new Open closes the old item with "closed" only, so a client never
// sees a stopped that belongs to an item it has already replaced.

#ifndef ENGINE_PLAYER_H_
#define ENGINE_PLAYER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/audio_output.h"
#include "engine/event_dispatcher.h"
#include "engine/interfaces/com_object.h"
#include "engine/interfaces/com_ptr.h"
#include "engine/interfaces/media_player.h"
#include "engine/playback_session.h"

namespace zmplayer {

class Player final : public ComObject<Player, IMediaPlayer, kIidIMediaPlayer>,
                     public IMediaPlayerNotifySource,
                     public IMediaPlayerConfig,
                     private SessionHost {
 public:
  // Stores a new player with one reference in `*player`.
  static HRESULT Create(IMediaPlayerEvents* events, IMediaPlayerHost* host, IMediaPlayer** player);

  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // IUnknown, shared by the three interfaces.
  HRESULT QueryInterface(const GUID& iid, void** object) override;
  uint32_t AddRef() override { return ComObject::AddRef(); }
  uint32_t Release() override { return ComObject::Release(); }

  // IMediaPlayer.
  HRESULT Open(IMediaStream* stream, int32_t sequence, int32_t flags) override;
  HRESULT Play() override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT Seek(int64_t position) override;
  HRESULT GetPosition(int64_t* position) override;
  HRESULT SetVolume(int32_t volume) override;
  int32_t GetVolume() override;
  HRESULT SetMute(int32_t mute) override;
  HRESULT QueryMediaInfo(EngineMediaInfo* info) override;
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved14() override { return E_NOTIMPL; }
  HRESULT Reserved15() override { return E_NOTIMPL; }
  HRESULT Reserved16() override { return E_NOTIMPL; }
  HRESULT Reserved18() override { return E_NOTIMPL; }
  HRESULT Reserved19() override { return E_NOTIMPL; }
  HRESULT Reserved20() override { return E_NOTIMPL; }
  HRESULT Reserved21() override { return E_NOTIMPL; }
  HRESULT Reserved22() override { return E_NOTIMPL; }
  HRESULT Reserved23() override { return E_NOTIMPL; }
  HRESULT Reserved24() override { return E_NOTIMPL; }
  HRESULT Reserved25() override { return E_NOTIMPL; }
  HRESULT Reserved26() override { return E_NOTIMPL; }

  // IMediaPlayerNotifySource.
  HRESULT SetNotify(IMediaPlayerNotify* notify) override;

  // IMediaPlayerConfig.
  HRESULT SetLogLevel(int32_t level) override;
  HRESULT SetDataDirectory(const char* path) override;
  // Reserved4 and Reserved5 above also fill IMediaPlayerConfig's slots of those names.
  HRESULT Reserved6() override { return E_NOTIMPL; }

 private:
  enum class PlayState { kStopped, kPlaying, kPaused };

  Player(IMediaPlayerEvents* events, IMediaPlayerHost* host);
  friend ComObject;
  ~Player();

  // SessionHost, on decode threads.
  void OnSessionOpened(PlaybackSession* session, const AudioDecoder::Info& info) override;
  void OnSessionAudioOutput(PlaybackSession* session, AudioOutput::DeviceKind kind) override;
  void OnSessionSeeked(PlaybackSession* session, int64_t position) override;
  void OnSessionEnded(PlaybackSession* session, int64_t position) override;
  void OnSessionFailed(PlaybackSession* session, int32_t code, int32_t value) override;

  // On the event thread.
  void Tick();

  // Posts a call on the events sink; no-op without one.
  template <typename Call>
  void PostEventLocked(Call call);
  void PostNotifyLocked(int32_t code, int32_t value);
  // Cancels the current session and keeps it until its thread can be joined cheaply.
  void RetireSessionLocked();
  // Joins retired sessions whose threads are done (never blocks on a running one).
  void ReapSessionsLocked();

  const ComPtr<IMediaPlayerEvents> events_;
  const ComPtr<IMediaPlayerHost> host_;
  std::atomic<int32_t> volume_{100};
  std::atomic<bool> mute_{false};
  AudioOutput output_;

  std::mutex lock_;
  // Guarded by lock_.
  std::unique_ptr<PlaybackSession> session_;
  std::vector<std::unique_ptr<PlaybackSession>> retired_;
  PlayState state_ = PlayState::kStopped;  // As last reported.
  bool ended_ = false;  // The current item played to its end; Play starts it again.
  ComPtr<IMediaPlayerNotify> notify_;
  uint64_t nextToken_ = 1;
  std::string dataDirectory_;
  int32_t lastPercent_ = -2;
  uint32_t lastUnderruns_ = 0;

  // Last member: its thread starts once everything above exists.
  EventDispatcher dispatcher_;
};

}  // namespace zmplayer

#endif  // ENGINE_PLAYER_H_
