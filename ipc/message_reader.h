#ifndef IPC_MESSAGE_READER_H_
#define IPC_MESSAGE_READER_H_

#include <string>
#include <vector>

#include "ipc/ipc_message.h"

namespace ipc {

// Cuts a byte stream into messages at header + payload size; a partial message waits for the
// rest. A header announcing more than kMaximumPayloadSize fails the stream for good: there is no
// resynchronisation in this format. Used by one thread.
class MessageReader {
 public:
  // Appends bytes and moves the messages they complete to `out`. False once the stream has
  // failed (nothing more is returned).
  bool Feed(const char* data, size_t size, std::vector<Message>* out);

  bool failed() const { return failed_; }
  // True while part of a message has been received.
  bool HasPartialMessage() const { return !buffer_.empty(); }

 private:
  std::string buffer_;
  bool failed_ = false;
};

}  // namespace ipc

#endif  // IPC_MESSAGE_READER_H_
