/*
 * Keeps a Channel open on its own thread by rebuilding it after every error. Start() launches the
 * thread and posts the first Connect(); Connect(), Close(), Reopen() and the listener callbacks
 * then run on that thread, where the inner Channel is created. The object sits as the Channel's
 * listener: it forwards each callback outward, and OnChannelError() clears connected_ and posts
 * Reopen(), which drops the dead channel and retries every kReopenDelay until Connect() succeeds.
 * The task that Stop() posts sets stopping_, so queued Connect() and Reopen() calls do nothing
 * after it.
 */
#include "ipc/reopening_channel.h"

#include <utility>

#include "base/thread_checker.h"
#include "ipc/ipc_message.h"

namespace ipc {

ReopeningChannel::ReopeningChannel(std::string threadName,
                                   std::string channelId,
                                   Channel::Mode mode,
                                   Listener* listener)
    : channelId_(std::move(channelId)),
      mode_(mode),
      listener_(listener),
      thread_(std::move(threadName)) {}

ReopeningChannel::~ReopeningChannel() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  Stop();
}

bool ReopeningChannel::Start() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  // Already running: the earlier Connect() stands, and nothing new is posted.
  if (thread_.IsRunning()) {
    return true;
  }
  // Cleared before the thread starts, so Start() after Stop() can connect again.
  stopping_ = false;
  if (!thread_.Start()) {
    return false;
  }
  thread_.task_runner()->PostTask(FROM_HERE("ReopeningChannel::Start"), [this] { Connect(); });
  return true;
}

void ReopeningChannel::Stop() {
  ZM_DCHECK_CALLED_ON_VALID_THREAD(threadChecker_);
  if (!thread_.IsRunning()) {
    return;
  }
  thread_.task_runner()->PostTask(FROM_HERE("ReopeningChannel::Stop"), [this] {
    // Set on the channel's thread, the thread that reads it in Connect() and Reopen().
    stopping_ = true;
    Close();
  });
  thread_.Stop();
}

bool ReopeningChannel::Connect() {
  if (stopping_) {
    return false;
  }
  Listener* self = this;  // The base is private: convert here, not inside make_unique.
  channel_ = std::make_unique<Channel>(channelId_, mode_, self);
  // Reset for each new channel; OnChannelError() reads it to choose the reopen delay.
  peerSeen_ = false;
  connected_ = channel_->Connect();
  return connected_;
}

bool ReopeningChannel::Send(const Message& message) {
  // False before the first Connect(), after a failed one, and after an error until a reopen
  // succeeds.
  return channel_ && connected_ && channel_->Send(message);
}

void ReopeningChannel::Close() {
  channel_.reset();
  connected_ = false;
}

bool ReopeningChannel::OnMessageReceived(const Message& message) {
  // Without an outer listener, every message counts as unhandled.
  return listener_ && listener_->OnMessageReceived(message);
}

void ReopeningChannel::OnChannelConnected(int32_t peerPid) {
  peerSeen_ = true;
  if (listener_) {
    listener_->OnChannelConnected(peerPid);
  }
}

void ReopeningChannel::OnChannelError() {
  // The channel is dead: whatever runs before the reopen must connect afresh.
  connected_ = false;
  // A server that already serves someone accepts and closes at once; dialling it again without a
  // pause would spin.
  const base::TimeDelta delay =
      mode_ == Channel::Mode::kClient && !peerSeen_ ? kReopenDelay : base::TimeDelta::zero();
  // Posted before the listener hears of the error, so any task the listener posts afterwards runs
  // after a zero-delay reopen.
  thread_.task_runner()->PostDelayedTask(
      FROM_HERE("ReopeningChannel::OnChannelError"), [this] { Reopen(); }, delay);
  if (listener_) {
    listener_->OnChannelError();
  }
}

void ReopeningChannel::OnBadMessageReceived(const Message& message) {
  if (listener_) {
    listener_->OnBadMessageReceived(message);
  }
}

void ReopeningChannel::Reopen() {
  if (stopping_) {
    return;
  }
  // OnChannelError() leaves the dead channel in place; it is closed here in a later task, and
  // Connect() then replaces it.
  if (channel_) {
    channel_->Close();
    connected_ = false;
  }
  if (!Connect()) {
    // Only a failed Connect() retries here; a connection that fails later comes back through
    // OnChannelError().
    thread_.task_runner()->PostDelayedTask(
        FROM_HERE("ReopeningChannel::Reopen"), [this] { Reopen(); }, kReopenDelay);
  }
}

}  // namespace ipc
