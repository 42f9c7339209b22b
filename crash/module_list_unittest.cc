#include "crash/module_list.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace crash {
namespace {

namespace fs = std::filesystem;

TEST(ModuleListTest, GroupsMappingsOfEachElfFile) {
  const std::string exe = fs::read_symlink("/proc/self/exe").native();
  const std::string data =
      (fs::temp_directory_path() / fmt::format("crash-maps-{}.txt", getpid())).native();
  std::ofstream(data) << "not an ELF file";
  const std::string maps = fmt::format(
      "7f0000000000-7f0000001000 r--p 00000000 08:01 11 {data}\n"
      "7f0000010000-7f0000011000 r--p 00000000 08:01 12 {exe}\n"
      "7f0000011000-7f0000013000 r-xp 00001000 08:01 12 {exe}\n"
      "7f0000013000-7f0000014000 ---p 00000000 00:00 0 \n"
      "7f0000014000-7f0000015000 rw-p 00003000 08:01 12 {exe}\n"
      "7f0000015000-7f0000016000 rw-p 00000000 00:00 0 \n"
      "7f0000020000-7f0000021000 r--p 00000000 08:01 13 /gone/libold.so (deleted)\n"
      "7f0000021000-7f0000022000 r-xp 00001000 08:01 13 /gone/libold.so (deleted)\n"
      "7f0000030000-7f0000031000 r--p 00000000 08:01 14 /gone/table.dat (deleted)\n"
      "7f0000040000-7f0000042000 r-xp 00000000 00:00 0 [vdso]\n"
      "7f0000050000-7f0000051000 r--p 00000000 08:01 12 /usr/lib/libfirst.so\n",
      fmt::arg("data", data), fmt::arg("exe", exe));
  // libfirst.so does not exist and has no code mapping: left out, like the data files.
  std::vector<Module> modules = ParseModules(maps, "/gone/libold.so (deleted)");
  fs::remove(data);
  ASSERT_EQ(modules.size(), 2u);
  EXPECT_EQ(modules[0].path, "/gone/libold.so (deleted)");  // the executable goes first
  EXPECT_EQ(modules[0].base, 0x7f0000020000u);
  EXPECT_EQ(modules[0].size, 0x2000u);
  EXPECT_TRUE(modules[0].buildId.empty());
  EXPECT_EQ(modules[1].path, exe);
  EXPECT_EQ(modules[1].base, 0x7f0000010000u);
  EXPECT_EQ(modules[1].size, 0x5000u);  // through the reserved gap to the data segment
  EXPECT_EQ(modules[1].buildId, ReadBuildId(exe));
  EXPECT_EQ(modules[1].BaseName(), fs::path(exe).filename().native());

  EXPECT_EQ(FindModule(modules, 0x7f0000014fff), &modules[1]);
  EXPECT_EQ(FindModule(modules, 0x7f0000015000), nullptr);
}

TEST(ModuleListTest, ReadsThisProcessWithBuildIds) {
  std::vector<Module> modules = ReadModules(getpid());
  ASSERT_FALSE(modules.empty());
  EXPECT_EQ(modules[0].path, fs::read_symlink("/proc/self/exe").native());
  EXPECT_EQ(modules[0].buildId.size(), 20u);  // sha1 build-ids
  const auto here = reinterpret_cast<uint64_t>(&ReadModules);
  ASSERT_NE(FindModule(modules, here), nullptr);
  EXPECT_EQ(FindModule(modules, here), &modules[0]);
  bool libc = false;
  for (const Module& m : modules) {
    libc = libc || m.BaseName() == "libc.so.6";
  }
  EXPECT_TRUE(libc);
}

}  // namespace
}  // namespace crash
