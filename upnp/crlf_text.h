#ifndef UPNP_CRLF_TEXT_H_
#define UPNP_CRLF_TEXT_H_

#include <array>
#include <cstddef>
#include <string_view>

namespace upnp::internal {

constexpr size_t CountLineFeeds(std::string_view text) {
  size_t count = 0;
  for (char c : text) {
    count += c == '\n' ? 1 : 0;
  }
  return count;
}

// The text with every LF turned into CR LF, built at compile time, so documents can be kept in
// the source as readable raw strings with the source file's LF line ends:
//   constexpr std::string_view kLf = R"(...)";
//   constexpr auto kCrlf = ToCrlf<kLf.size() + CountLineFeeds(kLf)>(kLf);
template <size_t N>
constexpr std::array<char, N> ToCrlf(std::string_view text) {
  std::array<char, N> out{};
  size_t j = 0;
  for (char c : text) {
    if (c == '\n') {
      out[j++] = '\r';
    }
    out[j++] = c;
  }
  return out;
}

template <size_t N>
constexpr std::string_view AsView(const std::array<char, N>& text) {
  return std::string_view(text.data(), N);
}

}  // namespace upnp::internal

#endif  // UPNP_CRLF_TEXT_H_
