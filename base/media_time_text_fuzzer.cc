// Fuzz target for the time texts: any seek target parses without overflow, and a formatted
// whole number of seconds parses back to the same count of milliseconds (saturated).
//
// Run (fuzz preset): scripts/fuzz.sh media_time_text_fuzzer 60

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/checked_math.h"
#include "base/media_time_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  uint64_t ms = base::ParseTimeString(text);
  // A text of digits only is whole seconds.
  if (!text.empty() && text.size() <= 19 &&
      text.find_first_not_of("0123456789") == std::string_view::npos &&
      ms != base::SaturatingMul<uint64_t>(std::stoull(std::string(text)), 1000)) {
    std::abort();
  }
  if (size >= sizeof(int64_t)) {
    int64_t seconds;
    std::memcpy(&seconds, data, sizeof(seconds));
    std::string formatted = base::FormatTime(seconds);
    if (seconds >= 0 && base::ParseTimeString(formatted) !=
                            base::SaturatingMul(static_cast<uint64_t>(seconds), uint64_t{1000})) {
      std::abort();
    }
  }
  return 0;
}
