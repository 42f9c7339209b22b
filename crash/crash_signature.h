// The signature that names a crash: the MD5 of the crashing stack's module-relative program
// counters, so that one crash site gives the same name in every run wherever the modules were
// loaded. Any thread.
#ifndef CRASH_CRASH_SIGNATURE_H_
#define CRASH_CRASH_SIGNATURE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crash/module_list.h"

namespace crash {

// For each frame inside a module (frames in no module are skipped), its program counter minus
// the module's base; then the exception address, made module-relative when it lies in a module.
// Nothing when no frame lies in a module.
std::optional<std::vector<uint64_t>> SignatureEntries(const std::vector<uint64_t>& frames,
                                                      uint64_t exceptionAddress,
                                                      const std::vector<Module>& modules);

// 32 lower-case hexadecimal digits: MD5 over the entries, 8 bytes each, little-endian, in order.
std::string SignatureDigest(const std::vector<uint64_t>& entries);

// Both steps; nothing when no frame lies in a module.
std::optional<std::string> ComputeSignature(const std::vector<uint64_t>& frames,
                                            uint64_t exceptionAddress,
                                            const std::vector<Module>& modules);

}  // namespace crash

#endif  // CRASH_CRASH_SIGNATURE_H_
