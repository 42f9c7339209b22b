/*
 * Checks Message's wire encoding and MessageReader's framing. WireBytes pins exact serialised
 * bytes and ReadInt()'s bounds. The reader tests feed one stream in chunks of several sizes to
 * show that framing does not depend on how bytes arrive, and that an oversized header fails the
 * reader for good.
 */
#include "ipc/ipc_message.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc/message_reader.h"

namespace ipc {
namespace {

// Uppercase hex, high nibble first, so the expected strings read in wire byte order.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

TEST(IpcMessageTest, WireBytes) {
  Message pause(kRoutingControl, 0x0069000c, Priority::kNormal);
  EXPECT_EQ(Hex(pause.Serialize()), "00000000FFFFFF7F0C00690002000000");
  EXPECT_EQ(Hex(Message::Hello(1234).Serialize()), "04000000FEFFFFFFFFFF000002000000D2040000");
  EXPECT_TRUE(Message::Hello(1).IsInternal());
  EXPECT_FALSE(pause.IsInternal());
  EXPECT_EQ(Message::Hello(77).ReadInt(0), 77);
  // A message with no payload has no item at offset 0.
  EXPECT_EQ(pause.ReadInt(0), std::nullopt);
  // Offsets near the top of size_t must not wrap around the bounds check.
  EXPECT_EQ(Message::Hello(77).ReadInt(SIZE_MAX - 3), std::nullopt);
  // Hello holds exactly one item, so offset 4 is past its end.
  EXPECT_EQ(Message::Hello(77).ReadInt(4), std::nullopt);
}

TEST(MessageReaderTest, CutsTheStreamAtMessageBoundariesWhateverTheChunks) {
  Message a(kRoutingControl, 0x00690008, Priority::kNormal);
  Message b = Message::Hello(42);
  Message c(5, 0x0069000a, Priority::kHigh);
  std::string stream = a.Serialize() + b.Serialize() + c.Serialize();
  // Flags bits above 8 carry a sender's trace reference and must not disturb anything.
  stream[kHeaderSize - 1] = '\x12';
  // Chunks of 1 and 3 split headers, 16 ends exactly at the first boundary, 17 cuts one byte into
  // the second header, and the last size delivers the whole stream at once.
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{16}, size_t{17}, stream.size()}) {
    SCOPED_TRACE(chunk);
    MessageReader reader;
    std::vector<Message> out;
    for (size_t pos = 0; pos < stream.size(); pos += chunk) {
      ASSERT_TRUE(reader.Feed(stream.data() + pos, std::min(chunk, stream.size() - pos), &out));
    }
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].type(), 0x00690008u);
    EXPECT_EQ(out[0].routing_id(), kRoutingControl);
    EXPECT_EQ(out[0].priority(), Priority::kNormal);
    EXPECT_EQ(out[1].ReadInt(0), 42);
    EXPECT_EQ(out[2].routing_id(), 5);
    EXPECT_EQ(out[2].priority(), Priority::kHigh);
    EXPECT_FALSE(reader.HasPartialMessage());
  }
}

TEST(MessageReaderTest, OversizedHeaderFailsTheStreamForGood) {
  MessageReader reader;
  std::vector<Message> out;
  std::string bad = Message(kRoutingControl, 1, Priority::kNormal).Serialize();
  bad[0] = '\x01';
  bad[3] = '\x7f';  // Payload size 0x7f000001.
  EXPECT_FALSE(reader.Feed(bad.data(), bad.size(), &out));
  EXPECT_TRUE(reader.failed());
  std::string good = Message::Hello(1).Serialize();
  // Once failed, the reader refuses even a valid hello and produces nothing.
  EXPECT_FALSE(reader.Feed(good.data(), good.size(), &out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace ipc
