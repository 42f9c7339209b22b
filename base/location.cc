/*
 * Formats a Location as label@file:line, keeping only the text after the last slash of the path; a
 * path with no slash is kept whole.
 */
#include "base/location.h"

#include <string_view>

#include <fmt/format.h>

namespace base {

std::string Location::ToString() const {
  std::string_view path = file;
  if (size_t slash = path.rfind('/'); slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
  }
  return fmt::format("{}@{}:{}", label, path, line);
}

}  // namespace base
