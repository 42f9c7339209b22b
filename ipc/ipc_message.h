#ifndef IPC_IPC_MESSAGE_H_
#define IPC_IPC_MESSAGE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ipc {

// Routing ids and internal message types of the wire format.
constexpr int32_t kRoutingControl = 0x7fffffff;  // Messages to the channel's peer as a whole.
constexpr int32_t kRoutingNone = -2;             // Internal messages (the hello).
constexpr uint32_t kHelloMessageType = 0xffff;
constexpr uint32_t kCloseFdMessageType = 0xfffe;

// Header: payload size, routing id, type, flags; 16 bytes, host (little-endian) order.
constexpr size_t kHeaderSize = 16;
// Largest payload a channel accepts. Our messages are tiny; a header announcing more than this
// is taken for garbage and fails the channel at once instead of buffering towards it.
constexpr size_t kMaximumPayloadSize = 1024 * 1024;

// Bits 0-1 of the flags. Priority never reorders delivery: a channel is FIFO.
enum class Priority : uint32_t { kLow = 1, kNormal = 2, kHigh = 3 };
constexpr uint32_t kPriorityMask = 0x03;
// Bits 8-31 carry a sender's trace reference, meaningless to a receiver.
constexpr uint32_t kFlagsMask = 0xff;

// One message: header fields plus payload. Payload items are 4-byte aligned, zero-padded.
// A plain value; any thread.
class Message {
 public:
  Message() = default;
  Message(int32_t routingId, uint32_t type, Priority priority);

  int32_t routing_id() const { return routingId_; }
  uint32_t type() const { return type_; }
  uint32_t flags() const { return flags_; }
  Priority priority() const { return static_cast<Priority>(flags_ & kPriorityMask); }
  const std::string& payload() const { return payload_; }

  // Appends an int32 item.
  void WriteInt(int32_t value);
  // Reads the int32 item at byte `offset` of the payload.
  std::optional<int32_t> ReadInt(size_t offset) const;

  // Header and payload as sent on the wire.
  std::string Serialize() const;

  // The hello a channel sends first: routing none, type 0xffff, priority normal, the sender's pid.
  static Message Hello(int32_t pid);
  bool IsInternal() const {
    return routingId_ == kRoutingNone &&
           (type_ == kHelloMessageType || type_ == kCloseFdMessageType);
  }

  struct Header {
    uint32_t payloadSize;
    int32_t routingId;
    uint32_t type;
    uint32_t flags;
  };
  // Reads a header from kHeaderSize bytes.
  static Header ParseHeader(const char* bytes);
  static Message FromWire(const Header& header, std::string_view payload);

 private:
  int32_t routingId_ = 0;
  uint32_t type_ = 0;
  uint32_t flags_ = 0;
  std::string payload_;
};

}  // namespace ipc

#endif  // IPC_IPC_MESSAGE_H_
