/*
 * Computes MD5 digests through OpenSSL's EVP interface, kept behind an Impl, and converts between
 * digest bytes and hexadecimal text. MD5Sum and MD5String run a fresh context over one buffer,
 * while MD5Context can take data in pieces before Final.
 */
#include "base/md5.h"

#include <openssl/evp.h>

#include "base/check.h"

namespace base {

struct MD5Context::Impl {
  EVP_MD_CTX* ctx = nullptr;
};

MD5Context::MD5Context() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  // A context that cannot be created or set to MD5 fails the check here, so later calls can assume
  // a ready context.
  ZM_CHECK(impl_->ctx && EVP_DigestInit_ex(impl_->ctx, EVP_md5(), nullptr) == 1);
}

MD5Context::~MD5Context() {
  EVP_MD_CTX_free(impl_->ctx);
}

void MD5Context::Update(const void* data, size_t size) {
  EVP_DigestUpdate(impl_->ctx, data, size);
}

MD5Digest MD5Context::Final() {
  MD5Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(impl_->ctx, digest.data(), &length);
  // Reinitializes after finishing, so the same context can hash a new message after Final().
  EVP_DigestInit_ex(impl_->ctx, EVP_md5(), nullptr);
  return digest;
}

MD5Digest MD5Sum(std::string_view data) {
  MD5Context context;
  context.Update(data.data(), data.size());
  return context.Final();
}

std::string MD5DigestToBase16(const MD5Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (uint8_t byte : digest) {
    // The high nibble comes first: byte 0xa5 gives 'a' then '5', and 16 bytes give 32 characters.
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0f]);
  }
  return out;
}

std::string MD5String(std::string_view data) {
  return MD5DigestToBase16(MD5Sum(data));
}

std::optional<std::string> HexStringToBytes(std::string_view hex) {
  // Each output byte needs exactly two digits.
  if (hex.empty() || hex.size() % 2 != 0) {
    return std::nullopt;
  }
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') {
      return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
      return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
      return c - 'A' + 10;
    }
    return -1;
  };
  std::string out;
  // Two hex digits make one output byte.
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = nibble(hex[i]);
    int lo = nibble(hex[i + 1]);
    // One bad digit in either position rejects the whole input.
    if (hi < 0 || lo < 0) {
      return std::nullopt;
    }
    // Example: "fF" gives hi 15 and lo 15, which make byte 0xff.
    out.push_back(static_cast<char>((hi << 4) | lo));
  }
  return out;
}

}  // namespace base
