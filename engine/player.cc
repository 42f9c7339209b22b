/*
 * Implements the player object: calls from any thread take lock_, change the current
 * PlaybackSession and the reported state_, and queue client events on dispatcher_, whose thread
 * delivers them in order and runs Tick every kTickPeriod. Each Open gives its session a new token
 * and makes it the AudioOutput's owner. Replaced, stopped or failed sessions are cancelled and
 * moved to retired_, then joined only once finished, so no call waits for a decode thread. Session
 * callbacks arrive on decode threads and are ignored unless they come from the current session, so
 * a retired item reports nothing.
 */
#include "engine/player.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "engine/engine_log.h"

namespace zmplayer {

namespace {

// Position reports come at least four times a second while playing.
constexpr std::chrono::milliseconds kTickPeriod{200};

}  // namespace

// Exceptions never cross the interface: bad_alloc becomes E_OUTOFMEMORY and a system_error, such
// as from starting a thread, becomes E_FAIL.
HRESULT Player::Create(IMediaPlayerEvents* events, IMediaPlayerHost* host, IMediaPlayer** player) {
  if (!player) {
    return E_POINTER;
  }
  *player = nullptr;
  try {
    *player = new Player(events, host);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::system_error& e) {
    Log(LogLevel::kWarning, "cannot start the player: %s", e.what());
    return E_FAIL;
  }
  return S_OK;
}

Player::Player(IMediaPlayerEvents* events, IMediaPlayerHost* host)
    : events_(events), host_(host), dispatcher_([this] { Tick(); }, kTickPeriod) {
  if (host_) {
    Log(LogLevel::kDebug, "host flags %d", host_->GetHostFlags());
  }
}

Player::~Player() {
  // Shut down first so no Tick or posted call runs while sessions and members are torn down.
  dispatcher_.Shutdown();
  std::vector<std::unique_ptr<PlaybackSession>> sessions;
  {
    std::scoped_lock lock(lock_);
    if (session_) {
      RetireSessionLocked();
    }
    sessions = std::move(retired_);
  }
  // Decode threads may be waiting for lock_ to report; join them without it.
  sessions.clear();
}

HRESULT Player::QueryInterface(const GUID& iid, void** object) {
  // The two extra interfaces return this cast to the matching base plus a reference; anything
  // else, including a null `object`, goes to ComObject.
  if (object != nullptr && iid == kIidIMediaPlayerNotifySource) {
    *object = static_cast<IMediaPlayerNotifySource*>(this);
  } else if (object != nullptr && iid == kIidIMediaPlayerConfig) {
    *object = static_cast<IMediaPlayerConfig*>(this);
  } else {
    return ComObject::QueryInterface(iid, object);
  }
  AddRef();
  return S_OK;
}

template <typename Call>
void Player::PostEventLocked(Call call) {
  // A raw pointer suffices: the destructor shuts down dispatcher_ before events_ is released.
  if (IMediaPlayerEvents* events = events_.get()) {
    dispatcher_.Post([events, call = std::move(call)] { call(events); });
  }
}

void Player::PostNotifyLocked(int32_t code, int32_t value) {
  if (notify_) {
    // Captures a copy of notify_, so a later SetNotify does not change which sink gets this
    // message.
    dispatcher_.Post([notify = notify_, code, value] { notify->OnEngineMessage(code, value); });
  }
}

// Requires a current session; afterwards session_ is null.
void Player::RetireSessionLocked() {
  session_->Cancel();
  // Stops the sound at once; the device's close (which joins SDL's audio thread) runs on the
  // event thread, so that Stop and Open do not wait for it.
  output_.ReleaseOwnership(session_->token());
  dispatcher_.Post([this] { output_.CloseDetachedDevices(); });
  retired_.push_back(std::move(session_));
}

void Player::ReapSessionsLocked() {
  std::erase_if(retired_, [](const std::unique_ptr<PlaybackSession>& session) {
    // Unfinished sessions stay in retired_ for a later call.
    if (!session->finished()) {
      return false;
    }
    session->Join();  // Returns at once: the thread makes no more calls.
    return true;
  });
}

HRESULT Player::Open(IMediaStream* stream, int32_t sequence, int32_t /*flags*/) {
  if (!stream) {
    return E_POINTER;
  }
  std::scoped_lock lock(lock_);
  // Reaping here keeps retired_ from growing across many Opens.
  ReapSessionsLocked();
  if (session_) {
    PostEventLocked([seq = session_->sequence()](IMediaPlayerEvents* e) { e->OnClosed(seq); });
    RetireSessionLocked();
  }
  state_ = PlayState::kStopped;
  ended_ = false;
  // Each session gets a token no earlier session had.
  const uint64_t token = nextToken_++;
  output_.TakeOwnership(token);
  // The new owner starts with the current volume and mute.
  output_.SetGain(volume_, mute_);
  try {
    SessionHost* host = this;
    session_ = std::make_unique<PlaybackSession>(stream, sequence, token, &output_, host);
    session_->Start();
  } catch (const std::system_error& e) {
    Log(LogLevel::kWarning, "cannot start decoding: %s", e.what());
    session_.reset();
    return E_FAIL;
  }
  return S_OK;
}

HRESULT Player::Play() {
  std::scoped_lock lock(lock_);
  if (!session_) {
    return S_FALSE;
  }
  // After a natural end, Restart replays from the start; a Seek made since then cleared ended_ and
  // its target is kept.
  if (ended_) {
    ended_ = false;
    session_->Restart();
  } else {
    session_->SetPlaying(true);
  }
  // The playing event goes out at once, even before the media has opened.
  if (state_ != PlayState::kPlaying) {
    state_ = PlayState::kPlaying;
    PostEventLocked([seq = session_->sequence()](IMediaPlayerEvents* e) { e->OnPlaying(seq); });
  }
  return S_OK;
}

HRESULT Player::Pause() {
  std::scoped_lock lock(lock_);
  // After the end the reported state is already stopped, so there is nothing to pause.
  if (!session_ || ended_) {
    return S_FALSE;
  }
  session_->SetPlaying(false);
  if (state_ != PlayState::kPaused) {
    state_ = PlayState::kPaused;
    PostEventLocked([seq = session_->sequence()](IMediaPlayerEvents* e) { e->OnPaused(seq); });
  }
  return S_OK;
}

HRESULT Player::Stop() {
  std::scoped_lock lock(lock_);
  ReapSessionsLocked();
  if (!session_) {
    return S_FALSE;
  }
  const int32_t seq = session_->sequence();
  RetireSessionLocked();
  // After a natural end stopped was already sent, so only closed follows.
  if (state_ != PlayState::kStopped) {
    state_ = PlayState::kStopped;
    PostEventLocked([seq](IMediaPlayerEvents* e) { e->OnStopped(seq); });
  }
  PostEventLocked([seq](IMediaPlayerEvents* e) { e->OnClosed(seq); });
  return S_OK;
}

HRESULT Player::Seek(int64_t position) {
  if (position < 0) {
    return E_INVALIDARG;
  }
  std::scoped_lock lock(lock_);
  if (!session_) {
    return S_FALSE;
  }
  // Without this, a Play after the end would restart from the start instead of the target.
  ended_ = false;  // The next Play goes on from the new place.
  session_->RequestSeek(position);
  // The position is the target from now on: tell it at once, not after the decoder got there.
  PostEventLocked([seq = session_->sequence(), position](IMediaPlayerEvents* e) {
    e->OnPosition(seq, position);
  });
  return S_OK;
}

HRESULT Player::GetPosition(int64_t* position) {
  if (!position) {
    return E_POINTER;
  }
  std::scoped_lock lock(lock_);
  *position = session_ ? session_->Position() : 0;
  return session_ ? S_OK : S_FALSE;
}

HRESULT Player::SetVolume(int32_t volume) {
  // 150 becomes 100; the event reports the clamped value.
  const int32_t clamped = std::clamp(volume, 0, 100);
  std::scoped_lock lock(lock_);
  volume_ = clamped;
  output_.SetGain(volume_, mute_);
  PostEventLocked([clamped](IMediaPlayerEvents* e) { e->OnVolumeChanged(clamped); });
  return S_OK;
}

int32_t Player::GetVolume() {
  // Read without lock_: volume_ is atomic.
  return volume_;
}

HRESULT Player::SetMute(int32_t mute) {
  // Any nonzero value counts as muted and is reported as 1.
  const int32_t flag = mute ? 1 : 0;
  std::scoped_lock lock(lock_);
  mute_ = flag != 0;
  output_.SetGain(volume_, mute_);
  PostEventLocked([flag](IMediaPlayerEvents* e) { e->OnMuteChanged(flag); });
  return S_OK;
}

HRESULT Player::QueryMediaInfo(EngineMediaInfo* info) {
  if (!info) {
    return E_POINTER;
  }
  *info = EngineMediaInfo{};
  std::scoped_lock lock(lock_);
  if (!session_ || !session_->opened()) {
    return S_FALSE;
  }
  info->sampleRate = session_->SampleRate();
  info->channels = session_->Channels();
  info->bitRate = session_->BitRate();
  info->totalBytes = session_->TotalBytes();
  // Seeking is offered only when the total size is known.
  info->seekable = info->totalBytes > 0 ? 1 : 0;
  info->duration = session_->Duration();
  return S_OK;
}

HRESULT Player::SetNotify(IMediaPlayerNotify* notify) {
  std::scoped_lock lock(lock_);
  notify_ = ComPtr<IMediaPlayerNotify>(notify);
  return S_OK;
}

HRESULT Player::SetLogLevel(int32_t level) {
  // Out-of-range levels clamp to the ends of 0..2.
  zmplayer::SetLogLevel(static_cast<LogLevel>(std::clamp(level, 0, 2)));
  return S_OK;
}

HRESULT Player::SetDataDirectory(const char* path) {
  std::scoped_lock lock(lock_);
  dataDirectory_ = path ? path : "";
  return S_OK;
}

void Player::OnSessionOpened(PlaybackSession* session, const AudioDecoder::Info& info) {
  std::scoped_lock lock(lock_);
  if (session != session_.get()) {
    return;
  }
  const int32_t seq = session->sequence();
  PostEventLocked([seq](IMediaPlayerEvents* e) {
    e->OnStarted(seq);
    e->OnOpened(seq);
  });
  // A duration of 0 or less is unknown; it is told at the end instead.
  if (info.duration > 0) {
    PostEventLocked(
        [seq, duration = info.duration](IMediaPlayerEvents* e) { e->OnDuration(seq, duration); });
  }
  PostEventLocked([rate = info.sampleRate, channels = info.channels,
                   kbps = static_cast<int32_t>(info.bitRate / 1000)](IMediaPlayerEvents* e) {
    e->OnAudioFormat(rate, channels, kbps);
  });
}

void Player::OnSessionAudioOutput(PlaybackSession* session, AudioOutput::DeviceKind kind) {
  std::scoped_lock lock(lock_);
  if (session != session_.get() || !notify_) {
    return;
  }
  const int32_t value =
      kind == AudioOutput::DeviceKind::kDummyFallback ? kAudioOutputDummy : kAudioOutputDevice;
  dispatcher_.Post([notify = notify_, value] { notify->OnAudioOutput(value); });
}

void Player::OnSessionSeeked(PlaybackSession* session, int64_t position) {
  std::scoped_lock lock(lock_);
  if (session != session_.get()) {
    return;
  }
  PostEventLocked([seq = session->sequence(), position](IMediaPlayerEvents* e) {
    e->OnPosition(seq, position);
    e->OnSeeked(seq);
  });
}

void Player::OnSessionEnded(PlaybackSession* session, int64_t position) {
  std::scoped_lock lock(lock_);
  if (session != session_.get()) {
    return;
  }
  const int32_t seq = session->sequence();
  // ended_ makes the next Play restart and Pause refuse.
  state_ = PlayState::kStopped;
  ended_ = true;
  // Without a duration from the container, the end tells it.
  const bool tellDuration = session->Duration() <= 0;
  PostEventLocked([seq, position, tellDuration](IMediaPlayerEvents* e) {
    e->OnPosition(seq, position);
    if (tellDuration) {
      e->OnDuration(seq, position);
    }
    e->OnEnded(seq);
    e->OnStopped(seq);
  });
}

void Player::OnSessionFailed(PlaybackSession* session, int32_t code, int32_t value) {
  std::scoped_lock lock(lock_);
  if (session != session_.get()) {
    return;
  }
  const int32_t seq = session->sequence();
  // The failing session leaves session_ at once; its thread ends right after and a later reap
  // joins it.
  RetireSessionLocked();
  state_ = PlayState::kStopped;
  PostNotifyLocked(code, value);  // The detail first, so it is known when the stop arrives.
  PostEventLocked([seq](IMediaPlayerEvents* e) {
    e->OnError(seq);
    e->OnStopped(seq);
    e->OnClosed(seq);
  });
}

// Values are taken under lock_ and the sinks are called after it is released, so a callback can
// call back into the player without blocking on lock_.
void Player::Tick() {
  int32_t seq = 0;
  int64_t position = 0;
  int32_t bufferedMs = 0;
  int32_t percent = -1;
  bool percentChanged = false;
  bool underrun = false;
  ComPtr<IMediaPlayerNotify> notify;
  uint32_t underruns = 0;
  uint32_t lateReads = 0;
  {
    std::scoped_lock lock(lock_);
    // Reports run only while playing an opened item that has not ended.
    if (!session_ || !session_->opened() || state_ != PlayState::kPlaying || session_->ended()) {
      return;
    }
    seq = session_->sequence();
    position = session_->Position();
    bufferedMs = session_->BufferedMs();
    percent = session_->AvailablePercent();
    // lastPercent_ starts at -2, so the first tick always reports progress, even an unknown -1.
    percentChanged = percent != lastPercent_;
    lastPercent_ = percent;
    underruns = output_.Underruns();
    // The output ran dry while the decoder had nothing to give: the stream is late.
    underrun =
        underruns != lastUnderruns_ && output_.QueuedFrames() == 0 && session_->WaitingForData();
    lastUnderruns_ = underruns;
    notify = notify_;
    lateReads = session_->LateReads();
  }
  if (IMediaPlayerEvents* events = events_.get()) {
    events->OnPosition(seq, position);
    // An unknown percent shows as 0 buffered.
    events->OnBuffering(std::max(percent, 0), bufferedMs);
    if (percentChanged) {
      events->OnDownloadProgress(percent);
    }
    if (underrun) {
      events->OnUnderrun();
    }
  }
  if (notify) {
    notify->OnQueueStatus(
        static_cast<int32_t>(output_.QueuedFrames() * 1000 / AudioOutput::kSampleRate), bufferedMs,
        static_cast<int32_t>(underruns), static_cast<int32_t>(lateReads));
  }
}

}  // namespace zmplayer
