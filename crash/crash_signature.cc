/*
 * Builds the crash signature in two steps. SignatureEntries turns in-module program counters and
 * the exception address into offsets from their module's base. SignatureDigest hashes them with
 * MD5 as little-endian 64-bit words. In-module offsets do not depend on where modules were loaded.
 */
#include "crash/crash_signature.h"

#include "base/md5.h"

namespace crash {

std::optional<std::vector<uint64_t>> SignatureEntries(const std::vector<uint64_t>& frames,
                                                      uint64_t exceptionAddress,
                                                      const std::vector<Module>& modules) {
  std::vector<uint64_t> entries;
  for (uint64_t pc : frames) {
    if (const Module* module = FindModule(modules, pc)) {
      // E.g. pc 0x11234 in a module based at 0x10000 gives 0x1234.
      entries.push_back(pc - module->base);
    }
  }
  if (entries.empty()) {
    return std::nullopt;
  }
  const Module* faulting = FindModule(modules, exceptionAddress);
  // An exception outside every module stays absolute, so that entry depends on where it lay.
  entries.push_back(faulting != nullptr ? exceptionAddress - faulting->base : exceptionAddress);
  return entries;
}

std::string SignatureDigest(const std::vector<uint64_t>& entries) {
  base::MD5Context md5;
  for (uint64_t entry : entries) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) {
      // Shifts rather than memcpy fix the byte order on any host: 0x1234 gives 34 12 00 00 00 00
      // 00 00.
      bytes[i] = static_cast<uint8_t>(entry >> (8 * i));
    }
    md5.Update(bytes, sizeof bytes);
  }
  return base::MD5DigestToBase16(md5.Final());
}

std::optional<std::string> ComputeSignature(const std::vector<uint64_t>& frames,
                                            uint64_t exceptionAddress,
                                            const std::vector<Module>& modules) {
  std::optional<std::vector<uint64_t>> entries =
      SignatureEntries(frames, exceptionAddress, modules);
  if (!entries) {
    return std::nullopt;
  }
  return SignatureDigest(*entries);
}

}  // namespace crash
