#ifndef BASE_UTF8_H_
#define BASE_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The first `maxCodePoints` code points of UTF-8 `text` (all of it when shorter). The cut never
// splits a multi-byte sequence. Pure; any thread.
std::string CutUtf8(std::string_view text, size_t maxCodePoints);

}  // namespace base

#endif  // BASE_UTF8_H_
