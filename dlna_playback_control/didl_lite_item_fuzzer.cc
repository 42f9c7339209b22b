// Fuzz target for the DIDL-Lite reader: any input parses or is refused without crashing, and what
// comes out obeys the item's invariants.
//
// Run (Clang builds): didl_lite_item_fuzzer [corpus folder]

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "dlna_playback_control/didl_lite_item.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<dlna::DidlLiteItem> item = dlna::ParseDidlLiteItem(text);
  if (item && (item->durationSeconds < 0 || item->sizeBytes < 0 || item->startPosition < 0 ||
               item->title.size() > size || item->userName.size() > size)) {
    std::abort();
  }
  return 0;
}
