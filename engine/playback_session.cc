/*
 * Runs one opened item on its own decode thread: Run opens the stream through StreamIo and
 * AudioDecoder, then PlayLoop decodes into a PCM buffer and writes it into the shared AudioOutput
 * under the session's token. Other threads only set atomics (playing_, seekTarget_, shownSeek_,
 * cancelled_) and call Wake. Wake sets commandPending_ under lock_ and signals wake_, which ends
 * the decode thread's sleep in WaitForCommand. StreamIo calls ShouldInterruptRead and WaitForData
 * while a read waits, so commands still act during slow reads.
 */
#include "engine/playback_session.h"

#include <SDL2/SDL.h>
#include <pthread.h>

#include <algorithm>
#include <vector>

extern "C" {
#include <libavutil/error.h>
}

#include "engine/engine_log.h"
#include "engine/interfaces/media_player.h"

namespace zmplayer {

namespace {

// Position is in 100-ns units: played frames worth one second at kSampleRate add exactly
// kHnsPerSecond to positionBase_.
constexpr int64_t kHnsPerSecond = 10'000'000;
// How long the decode thread sleeps when the ring is full or while draining at the end; the
// ring holds far more than this, so output never starves because of it.
constexpr std::chrono::milliseconds kOutputPoll{20};
// Poll used after the natural end, when only a command (Restart's seek or Cancel) can change
// anything.
constexpr std::chrono::milliseconds kIdlePoll{250};
// Output starts (and restarts after running dry) only with this much audio queued, so that a
// decoder that is briefly slow does not chop the sound into pieces.
constexpr size_t kPrimeFrames = AudioOutput::kSampleRate / 5;

}  // namespace

PlaybackSession::PlaybackSession(IMediaStream* stream,
                                 int32_t sequence,
                                 uint64_t token,
                                 AudioOutput* output,
                                 SessionHost* host)
    : sequence_(sequence), token_(token), stream_(stream), output_(output), host_(host) {}

// Cancel comes first: without it the decode thread could go on waiting for data or playing, and
// the join would block.
PlaybackSession::~PlaybackSession() {
  Cancel();
  Join();
}

void PlaybackSession::Start() {
  // The thread uses `this`, so the session must outlive it; the destructor joins before members go
  // away.
  thread_ = std::thread([this] { Run(); });
}

void PlaybackSession::SetPlaying(bool playing) {
  playing_ = playing;
  Wake();
}

void PlaybackSession::Restart() {
  int64_t none = -1;
  // The start becomes the target only when no seek is pending (-1); after RequestSeek(5 s) a
  // Restart keeps the 5 s target.
  seekTarget_.compare_exchange_strong(none, 0);
  SetPlaying(true);
}

void PlaybackSession::RequestSeek(int64_t position) {
  const int64_t target = std::max<int64_t>(position, 0);
  // shownSeek_ is stored before seekTarget_: if the decode thread took the target first, its
  // compare_exchange on shownSeek_ could run before this store and the target would stay shown
  // forever.
  shownSeek_ = target;
  seekTarget_ = target;
  Wake();
}

void PlaybackSession::Cancel() {
  cancelled_ = true;
  Wake();
}

void PlaybackSession::Join() {
  if (thread_.joinable()) {
    thread_.join();
  }
}

int64_t PlaybackSession::Position() const {
  const int64_t seeking = shownSeek_;
  if (seeking >= 0) {
    return seeking;
  }
  return positionBase_ + output_->PlayedFrames() * kHnsPerSecond / AudioOutput::kSampleRate;
}

int32_t PlaybackSession::BufferedMs() const {
  // Queued frames to ms, plus bytes ahead as bytes * 8 bits * 1000 / bits per second; 16000 bytes
  // at 128000 bit/s add 1000 ms.
  int64_t ms = static_cast<int64_t>(output_->QueuedFrames()) * 1000 / AudioOutput::kSampleRate;
  if (bitRate_ > 0) {
    ms += bytesAhead_ * 8000 / bitRate_;
  }
  return static_cast<int32_t>(std::min<int64_t>(ms, INT32_MAX));
}

int32_t PlaybackSession::AvailablePercent() const {
  const int64_t total = totalBytes_;
  if (total <= 0) {
    return -1;
  }
  // Clamped so the result stays within 0..100; 3000 of 12000 bytes gives 25.
  return static_cast<int32_t>(std::clamp<int64_t>(availableEnd_ * 100 / total, 0, 100));
}

void PlaybackSession::Wake() {
  {
    // Setting the flag under lock_ means a Wake between the waiter's predicate check and its sleep
    // is not lost.
    std::scoped_lock lock(lock_);
    commandPending_ = true;
  }
  wake_.notify_one();
}

void PlaybackSession::WaitForCommand(std::chrono::milliseconds delay) {
  std::unique_lock lock(lock_);
  wake_.wait_for(lock, delay, [this] { return commandPending_; });
  // Cleared whether woken or timed out, so several Wakes collapse into one pass and a Wake before
  // the wait makes it return at once.
  commandPending_ = false;
}

bool PlaybackSession::ShouldInterruptRead() {
  // A seek interrupts reads only once the media is open; a seek requested during opening waits and
  // PlayLoop applies it afterwards.
  return cancelled_ || deviceFailed_ || (opened_ && seekTarget_ >= 0);
}

void PlaybackSession::WaitForData(std::chrono::milliseconds delay) {
  waitingForData_ = true;
  WaitForCommand(delay);
  // Pause and resume still act while the stream is late, and an output that ran dry stops until
  // there is a cushion again.
  UpdatePriming();
  // A device that cannot be opened sets deviceFailed_, which interrupts the read and makes
  // PlayLoop report kNotifyAudioFailed.
  if (opened_ && !cancelled_ && !ApplyPlayState()) {
    deviceFailed_ = true;
  }
}

void PlaybackSession::UpdatePriming() {
  const size_t queued = output_->QueuedFrames();
  // Ended input also primes, so a tail shorter than kPrimeFrames still plays; output stops again
  // only when the ring ran empty while playing and more input is expected.
  if (!primed_ && (queued >= kPrimeFrames || inputDone_)) {
    primed_ = true;
  } else if (primed_ && queued == 0 && !inputDone_ && devicePlaying_) {
    primed_ = false;
  }
}

bool PlaybackSession::ApplyPlayState() {
  const bool want = playing_ && primed_;
  if (want == devicePlaying_) {
    return true;
  }
  if (want) {
    const AudioOutput::DeviceKind kind = output_->EnsureDevice(token_);
    if (kind == AudioOutput::DeviceKind::kNone) {
      return false;
    }
    // The host hears the first kind opened and every later kind other than kDevice, so a fallback
    // is always reported.
    if (kind != AudioOutput::DeviceKind::kDevice || deviceKind_ == AudioOutput::DeviceKind::kNone) {
      deviceKind_ = kind;
      host_->OnSessionAudioOutput(this, kind);
    }
  }
  output_->SetPaused(token_, !want);
  devicePlaying_ = want;
  return true;
}

void PlaybackSession::UpdateStreamFigures(const StreamIo& io) {
  totalBytes_ = io.totalSize();
  availableEnd_ = io.availableEnd();
  // Clamped at 0 when the read position lies past the downloaded data, as after a far seek.
  bytesAhead_ = std::max<int64_t>(io.availableEnd() - io.position(), 0);
  lateReads_ = io.lateReads();
  waitingForData_ = false;
}

void PlaybackSession::Run() {
  pthread_setname_np(pthread_self(), "zmplayer decode");
  // First pass refuses seeks past downloaded data; only if opening failed because such a seek was
  // refused, and the stream itself did not fail, does a fresh StreamIo and decoder retry with them
  // allowed.
  for (bool allowFarSeeks : {false, true}) {
    StreamIo io(stream_.get(), this);
    io.AllowFarSeeks(allowFarSeeks);
    AudioDecoder decoder(&io);
    // A failed Init is reported as out of memory.
    const int ret = io.Init() ? decoder.Open() : AVERROR(ENOMEM);
    UpdateStreamFigures(io);
    if (cancelled_) {
      break;  // Whoever cancelled has reported the stop.
    }
    if (ret < 0) {
      if (!allowFarSeeks && io.refusedFarSeek() && !io.failed()) {
        Log(LogLevel::kInfo, "opening again with seeks past the downloaded data");
        continue;
      }
      Log(LogLevel::kWarning, "cannot open the media (error %d)", ret);
      host_->OnSessionFailed(this, io.failed() ? kNotifyStreamFailed : kNotifyOpenFailed, ret);
      break;
    }
    // Once open, user seeks may go past the downloaded data.
    io.AllowFarSeeks(true);
    const AudioDecoder::Info& info = decoder.info();
    duration_ = info.duration;
    sampleRate_ = info.sampleRate;
    channels_ = info.channels;
    bitRate_ = static_cast<int32_t>(std::min<int64_t>(info.bitRate, INT32_MAX));
    opened_ = true;
    host_->OnSessionOpened(this, info);
    PlayLoop(io, decoder);
    break;
  }
  // The stream reference goes before finished_ is set, so a finished session no longer holds it.
  stream_.Reset();
  // SDL keeps per-thread data (its error text) that it frees only for threads it created.
  SDL_TLSCleanup();
  // Set last: ReapSessionsLocked joins only sessions showing this, relying on no host call
  // following it.
  finished_ = true;
}

void PlaybackSession::PlayLoop(StreamIo& io, AudioDecoder& decoder) {
  constexpr size_t kChannels = AudioOutput::kChannels;
  std::vector<int16_t> pcm;
  size_t written = 0;  // Samples of `pcm` already in the ring.
  int32_t failureCode = 0;
  int32_t failureValue = 0;
  bool drainMarked = false;
  uint64_t drainMark = 0;
  while (!cancelled_) {
    // exchange takes the newest target and clears it, so several requests between passes collapse
    // into the last one.
    const int64_t target = seekTarget_.exchange(-1);
    if (target >= 0) {
      // Cleared on both sides: a read interrupted by this request, or by a newer one during
      // SeekTo, would otherwise leave the error set for the next read.
      io.ClearErrorState();
      const int ret = decoder.SeekTo(target);
      io.ClearErrorState();
      UpdateStreamFigures(io);
      // Only the newest request's target stops being shown once handled.
      int64_t shown = target;
      if (ret < 0) {
        Log(LogLevel::kInfo, "seek to %lld failed (error %d)", static_cast<long long>(target), ret);
        shownSeek_.compare_exchange_strong(shown, -1);
        // A failed seek leaves playback where it was; shownSeek_ is cleared only if no newer
        // request replaced it.
        continue;
      }
      // Flushing and clearing priming make output restart only after a cushion from the new place.
      output_->Flush(token_);
      positionBase_ = target;
      shownSeek_.compare_exchange_strong(shown, -1);
      pcm.clear();
      written = 0;
      inputDone_ = false;
      primed_ = false;
      failureCode = 0;
      drainMarked = false;
      ended_ = false;
      host_->OnSessionSeeked(this, target);
      continue;
    }
    UpdatePriming();
    if (deviceFailed_ || !ApplyPlayState()) {
      host_->OnSessionFailed(this, kNotifyAudioFailed, 0);
      return;
    }
    // After the end, nothing happens until a seek (from Restart or RequestSeek) clears ended_.
    if (ended_) {
      WaitForCommand(kIdlePoll);
      continue;
    }
    if (written < pcm.size()) {
      // Write may take fewer frames than offered when the ring is full; `written` counts samples,
      // so frames times kChannels.
      const size_t frames =
          output_->Write(token_, pcm.data() + written, (pcm.size() - written) / kChannels);
      written += frames * kChannels;
      if (frames == 0) {
        WaitForCommand(kOutputPoll);
      }
      continue;
    }
    if (inputDone_) {
      // With the device paused nothing drains, so a failure is reported now instead of after the
      // queued audio.
      if (failureCode && !devicePlaying_) {
        host_->OnSessionFailed(this, failureCode, failureValue);
        return;
      }
      // Play out what is queued; the end counts once the device has taken the last of it.
      if (output_->QueuedFrames() > 0 || !devicePlaying_) {
        // Reset so a pause or refill during draining restarts the callback count.
        drainMarked = false;
        WaitForCommand(kOutputPoll);
        continue;
      }
      if (!drainMarked) {
        drainMarked = true;
        drainMark = output_->CallbackCount();
      }
      // Two more callbacks after the ring emptied let the device play its last buffer; a mark of
      // 10 ends at 12.
      if (output_->CallbackCount() < drainMark + 2) {
        WaitForCommand(std::chrono::milliseconds(5));
        continue;
      }
      if (failureCode) {
        host_->OnSessionFailed(this, failureCode, failureValue);
        return;
      }
      output_->CloseDevice(token_);
      devicePlaying_ = false;
      // Clearing playing_ means the next Play goes through Restart.
      playing_ = false;
      ended_ = true;
      host_->OnSessionEnded(this, Position());
      continue;
    }
    int64_t startTime = -1;
    const AudioDecoder::Status status = decoder.Decode(&pcm, &startTime);
    // Decode replaced the buffer, so writing starts from its beginning.
    written = 0;
    UpdateStreamFigures(io);
    switch (status) {
      case AudioDecoder::Status::kFrames:
        break;
      case AudioDecoder::Status::kEndOfStream:
        inputDone_ = true;
        break;
      case AudioDecoder::Status::kInterrupted:
        // An interruption comes from a command; clearing the error lets the next pass act on it.
        io.ClearErrorState();
        break;
      case AudioDecoder::Status::kStreamError:
        // Queued audio still plays out before a failure is reported.
        inputDone_ = true;
        failureCode = kNotifyStreamFailed;
        failureValue = -1;
        break;
      case AudioDecoder::Status::kDecodeError:
        inputDone_ = true;
        failureCode = kNotifyDecodeFailed;
        failureValue = 0;
        break;
    }
  }
}

}  // namespace zmplayer
