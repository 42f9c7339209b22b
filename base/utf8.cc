#include "base/utf8.h"

namespace base {

std::string CutUtf8(std::string_view text, size_t maxCodePoints) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Each byte that is not a continuation byte (10xxxxxx) starts a code point.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == maxCodePoints) {
      return std::string(text.substr(0, i));
    }
  }
  return std::string(text);
}

}  // namespace base
