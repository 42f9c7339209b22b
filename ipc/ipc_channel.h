#ifndef IPC_IPC_CHANNEL_H_
#define IPC_IPC_CHANNEL_H_

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/task_runner.h"
#include "base/thread_checker.h"
#include "base/weak_ptr.h"
#include "ipc/ipc_listener.h"
#include "ipc/ipc_message.h"

namespace ipc {

// One end of a named channel between two processes of the same user, over a local stream socket
// "chrome.<channel id>" in the user's runtime folder.
//
// A server creates the socket (mode 0600) and serves one client at a time; it refuses to take
// over a name on which another server is alive, and drops peers of other users. A client connects
// to a server that must already be listening. Each side sends its hello (with its pid) first;
// the peer's hello raises OnChannelConnected(). A peer leaving, a failed write or a frame that
// cannot be valid closes the channel and raises OnChannelError() once; a closed channel is not
// reused: make a new one.
//
// Lives on one thread, which must have a task runner (CurrentTaskRunner()); all calls and all
// listener callbacks happen there. An internal thread does the socket I/O.
class Channel {
 public:
  enum class Mode { kServer = 1, kClient = 2 };

  // `listener` must outlive the channel (or its Close()).
  Channel(std::string_view channelId, Mode mode, Listener* listener);
  ~Channel();  // Close()s.
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Server: starts listening. Client: connects, without waiting or retrying. False on failure
  // (for a client: nobody serves the name). Call once.
  bool Connect();

  // Sends what is still queued (briefly), closes the socket (a server removes its socket file)
  // and drops callbacks still pending. No listener call follows. Idempotent.
  void Close();

  // Queues a message. Before the peer is there, messages wait. False when the channel is closed.
  bool Send(const Message& message);

  // The socket path for a channel id.
  static std::filesystem::path SocketPath(std::string_view channelId);

 private:
  struct Core;
  void Deliver(const Message& message);
  void DeliverConnected(int32_t pid);
  void DeliverError();

  const std::string channelId_;
  const Mode mode_;
  Listener* const listener_;  // Not owned; outlives the channel by contract.
  base::TaskRunnerRef ownerRunner_;
  base::ThreadChecker threadChecker_;
  std::shared_ptr<Core> core_;
  std::thread ioThread_;
  bool closed_ = false;
  base::WeakPtrFactory<Channel> weakFactory_{this};
};

}  // namespace ipc

#endif  // IPC_IPC_CHANNEL_H_
