#ifndef IPC_REOPENING_CHANNEL_H_
#define IPC_REOPENING_CHANNEL_H_

#include <memory>
#include <string>

#include "base/clock.h"
#include "base/task_runner.h"
#include "base/thread.h"
#include "base/thread_checker.h"
#include "ipc/ipc_channel.h"
#include "ipc/ipc_listener.h"

namespace ipc {

class Message;

// One end of a named channel, kept on a thread of its own and opened again after an error: when
// the channel raises OnChannelError() (peer gone, bad data), a fresh channel is made and
// connected, retrying every 50 ms until it can. A client that a busy server turned away (the error
// came before the peer's hello) also waits 50 ms before it dials again, instead of looping.
// Start() makes the first attempt; a closed channel is opened again only by Connect() or by an
// error.
//
// Threads: created, started, stopped and destroyed on one thread (the owner's); Connect(),
// Send(), Close(), IsConnected() and IsStopping() are for the channel thread, which task_runner()
// reaches from any thread. The listener is called on the channel thread.
class ReopeningChannel : private Listener {
 public:
  static constexpr base::TimeDelta kReopenDelay{50};

  // `listener` gets every callback of the current channel (OnChannelError() after the reopen is
  // scheduled); the owner guarantees that it outlives Stop(). When null, nothing that arrives is
  // handled.
  ReopeningChannel(std::string threadName,
                   std::string channelId,
                   Channel::Mode mode,
                   Listener* listener);
  ~ReopeningChannel() override;  // Stop()s.
  ReopeningChannel(const ReopeningChannel&) = delete;
  ReopeningChannel& operator=(const ReopeningChannel&) = delete;

  // Starts the channel thread and tries to connect once. False when the thread could not start;
  // a second call while running does nothing.
  bool Start();
  // Closes the channel and stops the thread (tasks already queued run first, delayed ones are
  // dropped).
  void Stop();

  // The channel thread's loop: null before Start().
  base::TaskRunnerRef task_runner() const { return thread_.task_runner(); }

  // Channel thread. Replaces the channel with a new one and connects it; false once stopping or
  // when the connection fails.
  bool Connect();
  // Sends when connected; false otherwise.
  bool Send(const Message& message);
  // Drops the channel. Closing is normal and does not reopen.
  void Close();
  bool IsConnected() const { return connected_; }
  // True from Stop() on: tasks still queued must do nothing.
  bool IsStopping() const { return stopping_; }

 private:
  // Listener, channel thread.
  bool OnMessageReceived(const Message& message) override;
  void OnChannelConnected(int32_t peerPid) override;
  void OnChannelError() override;
  void OnBadMessageReceived(const Message& message) override;

  // Channel thread.
  void Reopen();

  const std::string channelId_;
  const Channel::Mode mode_;
  Listener* const listener_;  // Not owned, may be null; outlives Stop() by contract.
  base::Thread thread_;
  // Channel thread (set on the owner's thread only while the channel thread is not running).
  std::unique_ptr<Channel> channel_;
  bool connected_ = false;
  bool stopping_ = false;
  // Channel thread: the current channel has heard the peer's hello.
  bool peerSeen_ = false;
  base::ThreadChecker threadChecker_;
};

}  // namespace ipc

#endif  // IPC_REOPENING_CHANNEL_H_
