/*
 * Tests the signature steps against two modules placed at chosen bases: an executable of 0x1000
 * bytes and a library of 0x2000 bytes.
 */
#include "crash/crash_signature.h"

#include <gtest/gtest.h>

namespace crash {
namespace {

std::vector<Module> Modules(uint64_t exeBase, uint64_t libBase) {
  Module exe;
  exe.base = exeBase;
  exe.size = 0x1000;
  exe.path = "/bin/program";
  Module lib;
  lib.base = libBase;
  lib.size = 0x2000;
  lib.path = "/lib/MSHTML.DLL";
  return {exe, lib};
}

TEST(CrashSignatureTest, EntriesAreModuleRelativeWithTheExceptionLast) {
  // The executable spans 0x1000 to 0x2000 and the library 0x10000 to 0x12000. So 0x11234 maps to
  // 0x1234 and 0x1010 to 0x10, and the exception entry comes last.
  const std::vector<Module> modules = Modules(0x1000, 0x10000);
  const struct {
    const char* name;
    std::vector<uint64_t> frames;
    uint64_t exceptionAddress;
    std::optional<std::vector<uint64_t>> entries;
  } kCases[] = {
      {"frames in both modules", {0x11234, 0x1010}, 0x11234, {{0x1234, 0x10, 0x1234}}},
      {"frames in no module are skipped",
       {0x500, 0x11234, 0x9000, 0x1010},
       0x11234,
       {{0x1234, 0x10, 0x1234}}},
      {"exception outside every module stays absolute", {0x500, 0x1010}, 0x500, {{0x10, 0x500}}},
      {"module end is exclusive", {0x2000, 0x1fff}, 0x1fff, {{0xfff, 0xfff}}},
      {"no frame in a module", {0x500, 0x9000}, 0x1010, std::nullopt},
      {"no frames", {}, 0x1010, std::nullopt},
  };
  // In the end-exclusive case 0x2000 lies in no module and is dropped, while 0x1fff gives 0xfff.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SignatureEntries(c.frames, c.exceptionAddress, modules), c.entries);
  }
}

TEST(CrashSignatureTest, DigestIsMd5OfLittleEndianEntries) {
  // Fixed MD5 values of the serialised entries; a change in byte order, entry width or entry order
  // changes them.
  EXPECT_EQ(SignatureDigest({0}), "7dea362b3fac8e00956a4952a3d4f474");
  EXPECT_EQ(SignatureDigest({0x10, 0x1234, 0x20}), "b555b9705c91988ac8946677f2565ab1");
}

TEST(CrashSignatureTest, SameSiteGivesSameSignatureWhereverModulesLoad) {
  std::optional<std::string> first =
      ComputeSignature({0x11234, 0x1010}, 0x11234, Modules(0x1000, 0x10000));
  // The second layout moves both modules (executable 0x55000000, library 0x7f0000000000) but keeps
  // offsets 0x10 and 0x1234, so the signatures must match. Moving the pc by 4 must change it.
  std::optional<std::string> second = ComputeSignature({0x7f0000001234, 0x55000010}, 0x7f0000001234,
                                                       Modules(0x55000000, 0x7f0000000000));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->size(), 32u);
  EXPECT_NE(first, ComputeSignature({0x11238, 0x1010}, 0x11238, Modules(0x1000, 0x10000)));
}

}  // namespace
}  // namespace crash
