#ifndef BASE_MEDIA_TIME_TEXT_H_
#define BASE_MEDIA_TIME_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// Reads a seek target "H:M:S", "M:S" or "S", each optionally followed by a fraction of a second
// (".5" is 500 ms, ".05" 50 ms, ".123" 123 ms; digits past the third are dropped), into
// milliseconds. Parts are split from the right; hours and minutes are not range-checked, so
// "0:61:99" is 3759 s. A part that is not a plain decimal number adds nothing while the other
// parts still count. Values too large for 64 bits saturate at UINT64_MAX. Pure; any thread.
uint64_t ParseTimeString(std::string_view text);

// Whole seconds as "HH:MM:SS" (at least two digits each; hours are not limited to two digits),
// with a leading "-" for negative values. Pure; any thread.
std::string FormatTime(int64_t seconds);

}  // namespace base

#endif  // BASE_MEDIA_TIME_TEXT_H_
