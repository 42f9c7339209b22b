#include "crash/minidump_writer.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include <gtest/gtest.h>

namespace crash {
namespace {

namespace fs = std::filesystem;

// Reads little-endian fields of a dump held in memory.
class DumpView {
 public:
  explicit DumpView(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    for (uint32_t i = 0; i < U32(8); ++i) {
      uint32_t at = U32(12) + 12 * i;
      streams_[U32(at)] = {U32(at + 4), U32(at + 8)};
    }
  }
  uint32_t U32(size_t at) const { return Get<uint32_t>(at); }
  uint64_t U64(size_t at) const { return Get<uint64_t>(at); }
  uint16_t U16At(size_t at) const { return Get<uint16_t>(at); }
  // {DataSize, Rva} of a stream; {0, 0} when absent.
  std::pair<uint32_t, uint32_t> Stream(uint32_t type) const {
    auto it = streams_.find(type);
    return it == streams_.end() ? std::pair<uint32_t, uint32_t>{} : it->second;
  }
  std::vector<uint8_t> Bytes(size_t at, size_t size) const {
    return {bytes_.begin() + static_cast<ptrdiff_t>(at),
            bytes_.begin() + static_cast<ptrdiff_t>(at + size)};
  }
  std::u16string String(uint32_t rva) const {
    std::u16string text(U32(rva) / 2, u'\0');
    std::memcpy(text.data(), bytes_.data() + rva + 4, U32(rva));
    return text;
  }
  size_t size() const { return bytes_.size(); }

 private:
  template <class T>
  T Get(size_t at) const {
    T value{};
    if (at + sizeof value <= bytes_.size()) {
      std::memcpy(&value, bytes_.data() + at, sizeof value);
    }
    return value;
  }
  std::vector<uint8_t> bytes_;
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> streams_;
};

class MinidumpWriterTest : public ::testing::Test {
 protected:
  fs::path Path() const {
    return fs::temp_directory_path() / ("minidump-writer-" + std::to_string(getpid()) + ".dmp");
  }
  void TearDown() override { fs::remove(Path()); }

  DumpView WriteAndRead(const MinidumpContent& content) {
    EXPECT_TRUE(WriteMinidump(Path(), content));
    std::ifstream file(Path(), std::ios::binary);
    return DumpView({std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()});
  }

  static MinidumpContent Content() {
    uint64_t gregs[23] = {};
    gregs[REG_RIP] = 0x7f0000001234;
    gregs[REG_RSP] = 0x7ffd00000100;
    gregs[REG_RAX] = 0xaaaa;
    uint8_t fxsave[512] = {};
    fxsave[0x18] = 0x80;  // MXCSR
    MinidumpContent content;
    content.pid = 4242;
    content.exception = {77, 11, 1, 0, 0xC8000008, ContextFromGregs(gregs, fxsave)};
    content.threads.push_back({77, content.exception.context, 0x7ffd00000000, 0x200});
    Module module;
    module.base = 0x7f0000000000;
    module.size = 0x3000;
    module.path = "/opt/库/MSHTML.DLL";
    module.buildId = {0x05, 0xa2, 0x9c, 0xc3};
    content.modules.push_back(module);
    content.memory.push_back({0x7ffd00000000, 0x200, std::vector<uint8_t>(0x200, 0x5a)});
    return content;
  }
};

TEST_F(MinidumpWriterTest, WritesTheStreamsReadersNeedWithExactSizes) {
  DumpView dump = WriteAndRead(Content());
  EXPECT_EQ(dump.U32(0), 0x504D444Du);
  EXPECT_EQ(dump.U32(4) & 0xffff, 0xA793u);
  const struct {
    uint32_t type;
    uint32_t size;
  } kStreams[] = {{3, 4 + 48}, {4, 4 + 108}, {5, 4 + 16}, {6, 168}, {7, 56}, {15, 24}};
  for (const auto& s : kStreams) {
    SCOPED_TRACE(s.type);
    EXPECT_EQ(dump.Stream(s.type).first, s.size);
  }

  uint32_t threads = dump.Stream(3).second;
  EXPECT_EQ(dump.U32(threads), 1u);
  EXPECT_EQ(dump.U32(threads + 4), 77u);
  EXPECT_EQ(dump.U64(threads + 4 + 24), 0x7ffd00000000u);  // stack start
  EXPECT_EQ(dump.U32(threads + 4 + 32), 0x200u);
  uint32_t stackRva = dump.U32(threads + 4 + 36);
  EXPECT_EQ(dump.Bytes(stackRva, 0x200), std::vector<uint8_t>(0x200, 0x5a));
  uint32_t context = dump.U32(threads + 4 + 44);
  EXPECT_EQ(dump.U32(threads + 4 + 40), 1232u);
  EXPECT_EQ(dump.U32(context + 0x30), 0x0010000Fu);
  EXPECT_EQ(dump.U32(context + 0x34), 0x80u);
  EXPECT_EQ(dump.U64(context + 0x78), 0xaaaau);
  EXPECT_EQ(dump.U64(context + 0x98), 0x7ffd00000100u);
  EXPECT_EQ(dump.U64(context + 0xF8), 0x7f0000001234u);

  uint32_t memory = dump.Stream(5).second;
  EXPECT_EQ(dump.U64(memory + 4), 0x7ffd00000000u);
  EXPECT_EQ(dump.U32(memory + 4 + 12), stackRva);  // one copy, referenced twice

  uint32_t modules = dump.Stream(4).second;
  EXPECT_EQ(dump.U64(modules + 4), 0x7f0000000000u);
  EXPECT_EQ(dump.U32(modules + 4 + 8), 0x3000u);
  EXPECT_EQ(dump.String(dump.U32(modules + 4 + 20)), u"/opt/库/MSHTML.DLL");
  EXPECT_EQ(dump.U32(modules + 4 + 76), 8u);
  uint32_t cv = dump.U32(modules + 4 + 80);
  EXPECT_EQ(dump.Bytes(cv, 8), (std::vector<uint8_t>{'L', 'E', 'p', 'B', 0x05, 0xa2, 0x9c, 0xc3}));

  uint32_t exception = dump.Stream(6).second;
  EXPECT_EQ(dump.U32(exception), 77u);
  EXPECT_EQ(dump.U32(exception + 8), 11u);
  EXPECT_EQ(dump.U32(exception + 12), 1u);
  EXPECT_EQ(dump.U32(exception + 32), 1u);
  EXPECT_EQ(dump.U64(exception + 40), 0xC8000008u);
  EXPECT_EQ(dump.U32(exception + 164), context);

  EXPECT_EQ(dump.U16At(dump.Stream(7).second), 9u);
  uint32_t misc = dump.Stream(15).second;
  EXPECT_EQ(dump.U32(misc + 4), 1u);
  EXPECT_EQ(dump.U32(misc + 8), 4242u);
}

TEST_F(MinidumpWriterTest, StacksPointIntoReadMemoryRanges) {
  MinidumpContent content = Content();
  content.memory = {{0x7ffc00000000, 0x1000, {}}, {0x7ffcffff0000, 0x20000, {}}};
  content.readMemory = [](uint64_t address, void* buffer, size_t size) {
    if (address < 0x7ffd00000000) {
      return false;  // unreadable: zeros
    }
    for (size_t i = 0; i < size; ++i) {
      static_cast<uint8_t*>(buffer)[i] = static_cast<uint8_t>((address + i) & 0xff);
    }
    return true;
  };
  content.threads.push_back({78, content.exception.context, 0x7ffd00000010, 0x10});
  content.threads.push_back({79, content.exception.context, 0x1000, 0x10});  // in no range
  DumpView dump = WriteAndRead(content);
  uint32_t threads = dump.Stream(3).second;
  ASSERT_EQ(dump.U32(threads), 3u);
  size_t second = threads + 4 + 48;
  EXPECT_EQ(dump.U32(second + 32), 0x10u);
  std::vector<uint8_t> expected;
  for (int i = 0x10; i < 0x20; ++i) {
    expected.push_back(static_cast<uint8_t>(i));
  }
  EXPECT_EQ(dump.Bytes(dump.U32(second + 36), 0x10), expected);
  EXPECT_EQ(dump.U32(second + 48 + 32), 0u);  // no stack for the third
  uint32_t memory = dump.Stream(5).second;
  ASSERT_EQ(dump.U32(memory), 2u);
  EXPECT_EQ(dump.Bytes(dump.U32(memory + 4 + 12), 4), std::vector<uint8_t>(4, 0));
}

TEST_F(MinidumpWriterTest, FailureLeavesNoEmptyFile) {
  EXPECT_FALSE(WriteMinidump("/nonexistent-folder/x.dmp", Content()));

  // No byte can be written (file size limit 0): the created file is removed again.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  sighandler_t savedHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit none{0, saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
  bool written = WriteMinidump(Path(), Content());
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedHandler);
  EXPECT_FALSE(written);
  EXPECT_FALSE(fs::exists(Path()));
}

}  // namespace
}  // namespace crash
