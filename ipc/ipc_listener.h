#ifndef IPC_IPC_LISTENER_H_
#define IPC_IPC_LISTENER_H_

#include <cstdint>

namespace ipc {

class Message;

// Receives a channel's events, on the thread that owns the channel.
class Listener {
 public:
  virtual ~Listener() = default;

  // Each message that is not internal, in order. The answer says whether it was handled; an
  // unhandled message is simply dropped.
  virtual bool OnMessageReceived(const Message& message) = 0;
  // The peer's hello arrived, carrying its process id.
  virtual void OnChannelConnected(int32_t /*peerPid*/) {}
  // The channel closed itself because of an error (peer gone, bad data, failed write).
  virtual void OnChannelError() {}
  // A handler could not read a message's parameters.
  virtual void OnBadMessageReceived(const Message& /*message*/) {}
};

}  // namespace ipc

#endif  // IPC_IPC_LISTENER_H_
