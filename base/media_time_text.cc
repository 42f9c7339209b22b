#include "base/media_time_text.h"

#include <optional>

#include <fmt/format.h>

#include "base/checked_math.h"

namespace base {

namespace {

// A non-empty run of decimal digits, surrounding spaces allowed; nullopt otherwise. A number too
// large for 64 bits gives the largest value.
std::optional<uint64_t> ToUnsigned(std::string_view text) {
  while (!text.empty() && text.front() == ' ') {
    text.remove_prefix(1);
  }
  while (!text.empty() && text.back() == ' ') {
    text.remove_suffix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  uint64_t value = 0;
  // Only digits: from_chars alone would also take a leading '-'.
  if (text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  SaturatingFromChars(text.data(), text.data() + text.size(), value);
  return value;
}

// The digits after the decimal point as milliseconds: the first three digits, padded on the right.
std::optional<uint64_t> FractionToMilliseconds(std::string_view digits) {
  if (!ToUnsigned(digits)) {
    return std::nullopt;
  }
  while (!digits.empty() && digits.back() == ' ') {
    digits.remove_suffix(1);
  }
  std::string millis(digits.substr(0, 3));
  millis.resize(3, '0');
  return ToUnsigned(millis);
}

uint64_t PartTimes(std::string_view part, uint64_t unitMs) {
  std::optional<uint64_t> value = ToUnsigned(part);
  return value ? SaturatingMul(*value, unitMs) : 0;
}

}  // namespace

uint64_t ParseTimeString(std::string_view text) {
  uint64_t ms = 0;
  if (size_t dot = text.rfind('.'); dot != std::string_view::npos) {
    ms = FractionToMilliseconds(text.substr(dot + 1)).value_or(0);
    text = text.substr(0, dot);
  }
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    return SaturatingAdd(ms, PartTimes(text, 1000));
  }
  ms = SaturatingAdd(ms, PartTimes(text.substr(colon + 1), 1000));
  text = text.substr(0, colon);
  colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    return SaturatingAdd(ms, PartTimes(text, 60'000));
  }
  ms = SaturatingAdd(ms, PartTimes(text.substr(colon + 1), 60'000));
  return SaturatingAdd(ms, PartTimes(text.substr(0, colon), 3'600'000));
}

std::string FormatTime(int64_t seconds) {
  // Unsigned, so that the most negative value has an absolute value too.
  uint64_t a = seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
  return fmt::format("{}{:02}:{:02}:{:02}", seconds < 0 ? "-" : "", a / 3600, (a / 60) % 60,
                     a % 60);
}

}  // namespace base
