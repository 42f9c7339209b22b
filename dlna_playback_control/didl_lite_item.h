#ifndef DLNA_PLAYBACK_CONTROL_DIDL_LITE_ITEM_H_
#define DLNA_PLAYBACK_CONTROL_DIDL_LITE_ITEM_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/md5.h"
#include "base/media_time.h"

namespace dlna {

// What the player keeps of a pushed item's DIDL-Lite metadata: the standard title and first
// resource, and four elements the phone app adds to the item in a namespace of its own ("hash",
// "username", "phonename", "current"). Texts are UTF-8.
struct DidlLiteItem {
  std::string title;
  int64_t durationSeconds = 0;        // Of the first resource; never negative.
  int64_t sizeBytes = 0;              // Of the first resource.
  std::string userName;               // "username"
  std::string phoneName;              // "phonename"
  base::MediaTime startPosition = 0;  // "current", read as a time text.
  base::MD5Digest hash{};             // "hash"; all zero when absent or not 16 bytes of hex.
};

// Metadata larger than this is not parsed (treated as absent).
inline constexpr size_t kMaxDidlLiteBytes = 256 * 1024;

// Parses the first object (item or container) of a DIDL-Lite document. Tolerant: a document that
// is not well formed is read as far as the parser can recover, an object without id, class or
// resource still gives what it has, fields fall back one by one. Nullopt when no object is found
// (empty, oversized or unreadable text). Never loads a DTD or anything from the network and never
// expands entities. Pure; any thread.
std::optional<DidlLiteItem> ParseDidlLiteItem(std::string_view metadata);

// "H+:MM:SS[.F]" (also "M:S" or "S") as whole seconds, fraction ignored; nullopt when no part is a
// number or the value is negative. A value beyond 64 bits saturates.
std::optional<int64_t> ParseDidlDuration(std::string_view text);

}  // namespace dlna

#endif  // DLNA_PLAYBACK_CONTROL_DIDL_LITE_ITEM_H_
