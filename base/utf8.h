#ifndef BASE_UTF8_H_
#define BASE_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The first `maxCodePoints` code points of UTF-8 `text` (all of it when shorter). The cut never
// splits a multi-byte sequence. Pure; any thread.
std::string CutUtf8(std::string_view text, size_t maxCodePoints);

// Decodes the well-formed UTF-8 sequence at the start of `s` (no overlong forms, surrogates or
// values past U+10FFFF). Returns its length, or 0 when `s` does not start with one.
size_t DecodeUtf8(std::string_view s, char32_t* codePoint);

// Appends the UTF-8 form of `c`.
void AppendUtf8(char32_t c, std::string& out);

}  // namespace base

#endif  // BASE_UTF8_H_
