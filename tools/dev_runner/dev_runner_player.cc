/*
 * Simulates a media player: the state, URI, duration, position, volume and mute flag live under
 * one mutex. While playing, the position is worked out from the clock as position_ plus the time
 * since playingSince_, capped at the duration. Every state change goes through SetStateLocked,
 * which first folds the elapsed time into position_, then bumps generation_ and, when entering
 * playing, arms an end timer on the main loop. Reports are posted to the main loop through
 * weakThis_ after the lock is released. There control_ is asked for the renderer's control.
 * OnEndTimer compares generations, so a timer from an earlier play period does nothing.
 */
#include "tools/dev_runner/dev_runner_player.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "base/checked_math.h"
#include "base/media_time_text.h"
#include "base/trace.h"
#include "upnp/upnp_render_control.h"

namespace dev_runner {

// Takes the text between the first `duration="` and the next quote, e.g. `duration="0:01:00.000"`
// parses to 60000 ms, which gives 60 s. A missing attribute or an unclosed quote gives 0.
base::MediaTime DurationFromMetadata(const std::string& metadata) {
  static constexpr char kAttribute[] = "duration=\"";
  size_t start = metadata.find(kAttribute);
  if (start == std::string::npos) {
    return 0;
  }
  // sizeof counts the terminating NUL, hence the -1, so start lands on the value's first
  // character.
  start += sizeof(kAttribute) - 1;
  size_t end = metadata.find('"', start);
  if (end == std::string::npos) {
    return 0;
  }
  uint64_t ms = base::ParseTimeString(std::string_view(metadata).substr(start, end - start));
  // SaturatedCast keeps a millisecond count above the int64 range at the int64 maximum rather than
  // letting it wrap negative.
  return base::MediaTimeFromMilliseconds(base::SaturatedCast<int64_t>(ms));
}

DevRunnerPlayer::DevRunnerPlayer(base::TaskRunnerRef mainLoop,
                                 std::function<upnp::UPnPRenderControl*()> control,
                                 const base::Clock* clock)
    : mainLoop_(std::move(mainLoop)),
      control_(std::move(control)),
      clock_(clock),
      weakThis_(weakFactory_.GetWeakPtr()) {}

DevRunnerPlayer::~DevRunnerPlayer() = default;

bool DevRunnerPlayer::CanPlay() {
  base::Trace("bool DevRunnerPlayer::CanPlay(){ true }");
  return true;
}

void DevRunnerPlayer::SetUri(const std::string& uri, const std::string& metadata) {
  bool wasActive;
  base::MediaTime duration = DurationFromMetadata(metadata);
  // A zero or negative result, including a missing attribute, falls back to kDefaultDuration (240
  // s).
  if (duration <= 0) {
    duration = kDefaultDuration;
  }
  {
    std::scoped_lock lock(lock_);
    // wasActive is read before stopping, so "stopped" is reported only when the old media was
    // playing or paused. Stopping also bumps generation_, which drops any pending end timer.
    wasActive = state_ != State::kStopped;
    SetStateLocked(State::kStopped, clock_->Now());
    uri_ = uri;
    duration_ = duration;
    position_ = 0;
  }
  base::TraceF("void DevRunnerPlayer::SetUri(){ uri(%s) duration(%lld s) metadata(%zu bytes) }",
               uri, static_cast<long long>(base::MediaTimeToSeconds(duration)), metadata.size());
  // Reports are posted outside the lock, on the main loop.
  if (wasActive) {
    PostReport(Report::kStopped);
  }
}

void DevRunnerPlayer::Play() {
  bool changed = false;
  {
    std::scoped_lock lock(lock_);
    base::TimeTicks now = clock_->Now();
    // With no URI, or when already playing, nothing changes and nothing is reported.
    if (!uri_.empty() && state_ != State::kPlaying) {
      // Media paused or stopped at its end starts again from 0.
      if (PositionLocked(now) >= duration_) {
        position_ = 0;
      }
      SetStateLocked(State::kPlaying, now);
      changed = true;
    }
  }
  base::TraceF("void DevRunnerPlayer::Play(){ %s }", changed ? "playing" : "ignored");
  if (changed) {
    PostReport(Report::kPlaying);
  }
}

void DevRunnerPlayer::Pause() {
  bool changed = false;
  {
    std::scoped_lock lock(lock_);
    // Only a playing player pauses; a paused or stopped one is left as it is, with no report.
    if (state_ == State::kPlaying) {
      SetStateLocked(State::kPaused, clock_->Now());
      changed = true;
    }
  }
  base::TraceF("void DevRunnerPlayer::Pause(){ %s }", changed ? "paused" : "ignored");
  if (changed) {
    PostReport(Report::kPaused);
  }
}

// "stopped" is reported even when the player was already stopped.
void DevRunnerPlayer::Stop() {
  {
    std::scoped_lock lock(lock_);
    SetStateLocked(State::kStopped, clock_->Now());
    position_ = 0;
  }
  base::Trace("void DevRunnerPlayer::Stop(){ stopped }");
  PostReport(Report::kStopped);
}

// A controller's request: clamped to 0..100 but not reported, unlike ChangeVolume.
void DevRunnerPlayer::SetVolume(int volume) {
  std::scoped_lock lock(lock_);
  volume_ = std::clamp(volume, 0, 100);
  base::TraceF("void DevRunnerPlayer::SetVolume(){ volume(%d) }", volume_);
}

void DevRunnerPlayer::Seek(base::MediaTime position) {
  base::MediaTime target;
  {
    std::scoped_lock lock(lock_);
    base::TimeTicks now = clock_->Now();
    // Clamped to [0, duration_]: seeking to 70 s in 60 s of media gives 60 s. While playing, the
    // play period restarts now and the end timer is re-armed; its new generation makes the old
    // timer a no-op. While paused or stopped, only the position moves.
    position_ = std::clamp<base::MediaTime>(position, 0, duration_);
    if (state_ == State::kPlaying) {
      playingSince_ = now;
      ScheduleEndLocked(now);
    }
    target = position_;
  }
  base::TraceF("void DevRunnerPlayer::Seek(){ position(%lld) ms(%lld) }",
               static_cast<long long>(position),
               static_cast<long long>(base::MediaTimeToMilliseconds(target)));
}

void DevRunnerPlayer::SetMute(bool mute) {
  std::scoped_lock lock(lock_);
  mute_ = mute;
  base::TraceF("void DevRunnerPlayer::SetMute(){ mute(%d) }", mute ? 1 : 0);
}

bool DevRunnerPlayer::IsPlaying() {
  std::scoped_lock lock(lock_);
  return state_ == State::kPlaying;
}

bool DevRunnerPlayer::IsPaused() {
  std::scoped_lock lock(lock_);
  return state_ == State::kPaused;
}

bool DevRunnerPlayer::IsStopped() {
  std::scoped_lock lock(lock_);
  return state_ == State::kStopped;
}

bool DevRunnerPlayer::IsMute() {
  std::scoped_lock lock(lock_);
  return mute_;
}

base::MediaTime DevRunnerPlayer::GetPosition() {
  std::scoped_lock lock(lock_);
  return PositionLocked(clock_->Now());
}

int DevRunnerPlayer::GetVolume() {
  std::scoped_lock lock(lock_);
  return volume_;
}

base::MediaTime DevRunnerPlayer::GetDuration() {
  std::scoped_lock lock(lock_);
  return duration_;
}

// The clamped value is what gets reported: 150 becomes "volume 100".
void DevRunnerPlayer::ChangeVolume(int volume) {
  {
    std::scoped_lock lock(lock_);
    volume_ = std::clamp(volume, 0, 100);
    volume = volume_;
  }
  base::TraceF("void DevRunnerPlayer::ChangeVolume(){ volume(%d) }", volume);
  PostReport(Report::kVolume, volume);
}

void DevRunnerPlayer::ChangeMute(bool mute) {
  {
    std::scoped_lock lock(lock_);
    mute_ = mute;
  }
  base::TraceF("void DevRunnerPlayer::ChangeMute(){ mute(%d) }", mute ? 1 : 0);
  PostReport(Report::kMute, mute ? 1 : 0);
}

std::string DevRunnerPlayer::Describe() {
  std::scoped_lock lock(lock_);
  return fmt::format("state({}) position({} ms) duration({} ms) volume({}) mute({}) uri({})",
                     StateName(state_),
                     base::MediaTimeToMilliseconds(PositionLocked(clock_->Now())),
                     base::MediaTimeToMilliseconds(duration_), volume_, mute_ ? 1 : 0, uri_);
}

// Example: position_ 50 s with playingSince_ 5 s ago gives 55 s. Past the end, until the end timer
// runs, it reads duration_. Elapsed time is truncated to whole milliseconds.
base::MediaTime DevRunnerPlayer::PositionLocked(base::TimeTicks now) const {
  if (state_ != State::kPlaying) {
    return position_;
  }
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - playingSince_);
  return std::min(duration_,
                  base::SaturatingAdd(position_, base::MediaTimeFromMilliseconds(elapsed.count())));
}

// position_ must be folded in before state_ changes, because PositionLocked reads state_ to decide
// whether to add elapsed time. Callers that need 0 set position_ afterwards.
void DevRunnerPlayer::SetStateLocked(State state, base::TimeTicks now) {
  position_ = PositionLocked(now);
  state_ = state;
  ++generation_;
  if (state == State::kPlaying) {
    playingSince_ = now;
    ScheduleEndLocked(now);
  }
}

// The delay is the remaining time plus 1 ms, so the timer fires once the position has reached
// duration_. Example: 60 s media at 55 s gives 5001 ms.
void DevRunnerPlayer::ScheduleEndLocked(base::TimeTicks now) {
  uint64_t generation = ++generation_;
  base::MediaTime left = std::max<base::MediaTime>(0, duration_ - PositionLocked(now));
  base::PostDelayedTask(
      FROM_HERE("DevRunnerPlayer::OnEndTimer"), mainLoop_, weakThis_,
      [generation](DevRunnerPlayer* player) { player->OnEndTimer(generation); },
      base::TimeDelta(base::MediaTimeToMilliseconds(left) + 1));
}

// A generation mismatch means a later state change or seek has replaced this period, so the timer
// returns early.
void DevRunnerPlayer::OnEndTimer(uint64_t generation) {
  {
    std::scoped_lock lock(lock_);
    if (generation != generation_ || state_ != State::kPlaying) {
      return;
    }
    SetStateLocked(State::kStopped, clock_->Now());
    position_ = 0;
  }
  base::Trace("void DevRunnerPlayer::OnEndTimer(){ end of media, stopped }");
  // Already on the main loop, so the report is delivered directly rather than posted.
  DeliverReport(Report::kStopped, 0);
}

// The control is looked up only when the task runs on the main loop; the value carries the volume,
// or 1/0 for mute.
void DevRunnerPlayer::PostReport(Report report, int value) {
  base::PostTask(
      FROM_HERE("DevRunnerPlayer::DeliverReport"), mainLoop_, weakThis_,
      [report, value](DevRunnerPlayer* player) { player->DeliverReport(report, value); });
}

void DevRunnerPlayer::DeliverReport(Report report, int value) {
  // A null function or a null control drops the report.
  upnp::UPnPRenderControl* control = control_ ? control_() : nullptr;
  if (!control) {
    return;
  }
  switch (report) {
    case Report::kStopped:
      control->OnStopped();
      break;
    // The argument is the paused flag: false for playing, true for paused.
    case Report::kPlaying:
      control->OnPlayStateChanged(false);
      break;
    case Report::kPaused:
      control->OnPlayStateChanged(true);
      break;
    case Report::kVolume:
      control->OnVolumeChanged(value);
      break;
    case Report::kMute:
      control->OnMuteChanged(value != 0);
      break;
  }
}

const char* DevRunnerPlayer::StateName(State state) {
  switch (state) {
    case State::kStopped:
      return "stopped";
    case State::kPlaying:
      return "playing";
    case State::kPaused:
      return "paused";
  }
  // Reached only for a value outside the enum.
  return "stopped";
}

}  // namespace dev_runner
