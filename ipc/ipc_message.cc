/*
 * Builds, encodes and decodes messages: a 16-byte header of payload size, routing id, type and
 * flags, followed by a payload of 4-byte int items. Serialize() and ParseHeader() use the same
 * field offsets, and FromWire() rebuilds a message from a parsed header and the payload bytes cut
 * after it. Each field is copied in host order, which the static_assert ties to the little-endian
 * wire order.
 */
#include "ipc/ipc_message.h"

#include <bit>
#include <cstring>

namespace ipc {

static_assert(std::endian::native == std::endian::little, "the wire format is little-endian");

Message::Message(int32_t routingId, uint32_t type, Priority priority)
    : routingId_(routingId), type_(type), flags_(static_cast<uint32_t>(priority)) {}

void Message::WriteInt(int32_t value) {
  char bytes[4];
  std::memcpy(bytes, &value, 4);
  payload_.append(bytes, 4);
}

std::optional<int32_t> Message::ReadInt(size_t offset) const {
  // Written so that no offset can wrap around: offset + 4 could.
  if (offset % 4 != 0 || offset > payload_.size() || payload_.size() - offset < 4) {
    return std::nullopt;
  }
  int32_t value;
  std::memcpy(&value, payload_.data() + offset, 4);
  return value;
}

std::string Message::Serialize() const {
  // The size field is taken from the payload as it stands, so items appended after Serialize() are
  // not included.
  Header header{static_cast<uint32_t>(payload_.size()), routingId_, type_, flags_};
  std::string out(kHeaderSize, '\0');
  std::memcpy(out.data(), &header.payloadSize, 4);
  std::memcpy(out.data() + 4, &header.routingId, 4);
  std::memcpy(out.data() + 8, &header.type, 4);
  std::memcpy(out.data() + 12, &header.flags, 4);
  out += payload_;
  return out;
}

Message Message::Hello(int32_t pid) {
  Message hello(kRoutingNone, kHelloMessageType, Priority::kNormal);
  hello.WriteInt(pid);
  return hello;
}

Message::Header Message::ParseHeader(const char* bytes) {
  Header header;
  std::memcpy(&header.payloadSize, bytes, 4);
  std::memcpy(&header.routingId, bytes + 4, 4);
  std::memcpy(&header.type, bytes + 8, 4);
  std::memcpy(&header.flags, bytes + 12, 4);
  return header;
}

Message Message::FromWire(const Header& header, std::string_view payload) {
  Message message;
  message.routingId_ = header.routingId;
  message.type_ = header.type;
  // Flags are kept whole, trace bits included, so the message serialises back to the same bytes.
  message.flags_ = header.flags;
  message.payload_.assign(payload);
  return message;
}

}  // namespace ipc
