/*
 * Implements MessageReader::Feed(). New bytes are appended to a buffer, whole frames are cut from
 * its front in a loop, and the consumed prefix is erased once at the end, so a partial frame waits
 * for the next call.
 */
#include "ipc/message_reader.h"

namespace ipc {

bool MessageReader::Feed(const char* data, size_t size, std::vector<Message>* out) {
  if (failed_) {
    return false;
  }
  buffer_.append(data, size);
  size_t pos = 0;
  while (buffer_.size() - pos >= kHeaderSize) {
    Message::Header header = Message::ParseHeader(buffer_.data() + pos);
    // Checked before waiting for the payload, so a huge size fails at once.
    if (header.payloadSize > kMaximumPayloadSize) {
      failed_ = true;
      buffer_.clear();
      return false;
    }
    if (buffer_.size() - pos < kHeaderSize + header.payloadSize) {
      break;
    }
    out->push_back(Message::FromWire(
        header, std::string_view(buffer_).substr(pos + kHeaderSize, header.payloadSize)));
    pos += kHeaderSize + header.payloadSize;
  }
  // Erasing once after the loop, rather than per message, copies the leftover bytes only once per
  // call.
  buffer_.erase(0, pos);
  return true;
}

}  // namespace ipc
