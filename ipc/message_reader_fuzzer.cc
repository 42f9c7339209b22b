// Fuzz target for the IPC framing: a byte stream cut into messages gives the same messages
// whatever the chunks it arrives in, each message serialises back to the bytes it came from,
// and a failed stream stays failed.
//
// Input: one byte that sets the chunk length (1..256), then the stream.
//
// Run (fuzz preset): scripts/fuzz.sh message_reader_fuzzer 60

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ipc/ipc_message.h"
#include "ipc/message_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const size_t chunk = size_t{data[0]} + 1;
  const char* stream = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;

  ipc::MessageReader whole;
  std::vector<ipc::Message> expected;
  const bool wholeOk = whole.Feed(stream, length, &expected);

  ipc::MessageReader pieces;
  std::vector<ipc::Message> got;
  bool piecesOk = true;
  for (size_t pos = 0; pos < length; pos += chunk) {
    piecesOk = pieces.Feed(stream + pos, std::min(chunk, length - pos), &got) && piecesOk;
  }
  if (wholeOk != piecesOk || whole.failed() != pieces.failed()) {
    std::abort();
  }
  // The messages before a bad header are delivered either way, so both agree exactly.
  std::string concatenated;
  for (const ipc::Message& message : got) {
    concatenated += message.Serialize();
    message.ReadInt(message.payload().size() & ~size_t{3});
  }
  if (got.size() != expected.size() || concatenated != std::string(stream, concatenated.size())) {
    std::abort();
  }
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i].Serialize() != expected[i].Serialize()) {
      std::abort();
    }
  }
  if (whole.failed() && whole.Feed("x", 1, &expected)) {
    std::abort();
  }
  return 0;
}
