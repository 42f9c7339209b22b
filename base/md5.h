#ifndef BASE_MD5_H_
#define BASE_MD5_H_

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace base {

using MD5Digest = std::array<uint8_t, 16>;

// Incremental MD5 (OpenSSL's libcrypto underneath).
class MD5Context {
 public:
  MD5Context();
  ~MD5Context();
  MD5Context(const MD5Context&) = delete;
  MD5Context& operator=(const MD5Context&) = delete;

  void Update(const void* data, size_t size);
  MD5Digest Final();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

MD5Digest MD5Sum(std::string_view data);
// 32 lower-case hexadecimal digits.
std::string MD5DigestToBase16(const MD5Digest& digest);
std::string MD5String(std::string_view data);

// Decodes hexadecimal text of either case into bytes; nullopt for empty, odd-length or bad input.
std::optional<std::string> HexStringToBytes(std::string_view hex);

}  // namespace base

#endif  // BASE_MD5_H_
