/*
 * Writes a minidump for an x86-64 Linux process from a MinidumpContent. DumpFile writes front to
 * back: it skips room for the header and six-entry directory, then appends the exception context,
 * the memory ranges and the six streams at 8-byte boundaries. Each append returns the RVA that
 * later structures refer to, and the header and directory go in last at offset 0. Memory comes
 * from a range's own bytes or, when it has none, from the readMemory callback. ContextFromGregs
 * converts glibc gregs into the fixed CONTEXT image.
 */
#include "crash/minidump_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/ucontext.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cpuid.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "base/ini_file.h"

namespace crash {

namespace {

constexpr uint32_t kSignature = 0x504D444D;  // "MDMP"
constexpr uint32_t kVersion = 0xA793;
constexpr uint32_t kThreadListStream = 3;
constexpr uint32_t kModuleListStream = 4;
constexpr uint32_t kMemoryListStream = 5;
constexpr uint32_t kExceptionStream = 6;
constexpr uint32_t kSystemInfoStream = 7;
constexpr uint32_t kMiscInfoStream = 15;
constexpr uint32_t kStreamCount = 6;
constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kDirectoryEntrySize = 12;

constexpr uint32_t kContextControlIntegerSegments = 0x00100007;
constexpr uint32_t kContextFloatingPoint = 0x00000008;
constexpr uint16_t kArchitectureAmd64 = 9;
constexpr uint32_t kPlatformLinux = 0x8201;
constexpr uint32_t kCodeViewElf = 0x4270454C;  // 'BpEL'
constexpr uint32_t kMiscInfoProcessId = 1;

// The readers' limits: at most 64 MiB per range and 4096 ranges; RVAs are 32-bit.
constexpr uint64_t kMaxRangeBytes = 64ull << 20;
constexpr size_t kMaxRanges = 4096;
constexpr uint64_t kMaxFileBytes = 0xF0000000ull;
constexpr size_t kReadChunk = 1 << 20;
constexpr size_t kPageBytes = 4096;

// Little-endian serialisation into a byte buffer.
class Blob {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) { Raw(&v, sizeof v); }
  void U32(uint32_t v) { Raw(&v, sizeof v); }
  void U64(uint64_t v) { Raw(&v, sizeof v); }
  // Copies the host's bytes, so U16, U32 and U64 come out little-endian on the x86-64 host this
  // code targets.
  void Raw(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
  }
  void Zeros(size_t size) { bytes_.insert(bytes_.end(), size, 0); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The file, written front to back; the header and directory go in last, at offset 0.
class DumpFile {
 public:
  // fd_ is not closed here; WriteMinidump closes it.
  explicit DumpFile(int fd) : fd_(fd) {}

  // Appends at the next 8-byte boundary; returns the block's RVA.
  uint32_t Append(const void* data, size_t size) {
    Pad();
    // RVAs are 32-bit, so the offset is truncated; AppendMemory stops before the file passes
    // kMaxFileBytes.
    uint32_t rva = static_cast<uint32_t>(offset_);
    Write(data, size);
    return rva;
  }
  uint32_t Append(const Blob& blob) { return Append(blob.bytes().data(), blob.bytes().size()); }

  void Pad() {
    static const uint8_t kZeros[8] = {};
    if (offset_ % 8 != 0) {
      Write(kZeros, 8 - offset_ % 8);
    }
  }

  void Write(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    // After the first failure ok_ stays false and later writes are skipped without moving the
    // offset, so the outcome is only read through ok().
    while (ok_ && size > 0) {
      // Writing at an explicit offset lets Skip leave room that WriteAt fills later; partial
      // writes continue from where they stopped.
      ssize_t n = pwrite(fd_, p, size, static_cast<off_t>(offset_));
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        ok_ = false;
        break;
      }
      p += n;
      size -= static_cast<size_t>(n);
      offset_ += static_cast<uint64_t>(n);
    }
  }

  void WriteAt(uint64_t offset, const Blob& blob) {
    // No loop here: any short count marks the file as failed.
    if (ok_ && pwrite(fd_, blob.bytes().data(), blob.bytes().size(), static_cast<off_t>(offset)) !=
                   static_cast<ssize_t>(blob.bytes().size())) {
      ok_ = false;
    }
  }

  // Only moves the offset; the gap reads as zeros until WriteAt fills it.
  void Skip(uint64_t size) { offset_ += size; }
  uint64_t offset() const { return offset_; }
  bool ok() const { return ok_; }

 private:
  int fd_;
  uint64_t offset_ = 0;
  bool ok_ = true;
};

// A block's byte size and RVA as directory entries and descriptors hold them; {0,0} means absent.
struct Location {
  uint32_t size = 0;
  uint32_t rva = 0;
};

// A piece of process memory and the file offset where its bytes start.
struct WrittenRange {
  uint64_t start = 0;
  uint64_t size = 0;
  uint32_t rva = 0;
};

// Write values at byte offsets into the CONTEXT image; memcpy avoids unaligned stores.
void Put64(MinidumpContext& context, size_t offset, uint64_t value) {
  std::memcpy(context.data() + offset, &value, sizeof value);
}
void Put32(MinidumpContext& context, size_t offset, uint32_t value) {
  std::memcpy(context.data() + offset, &value, sizeof value);
}
void Put16(MinidumpContext& context, size_t offset, uint16_t value) {
  std::memcpy(context.data() + offset, &value, sizeof value);
}

// MINIDUMP_STRING: the byte length of the UTF-16LE text, the text, a 0 unit not counted.
uint32_t AppendString(DumpFile& file, const std::string& text) {
  std::string utf16 = base::Utf8ToUtf16Le(text);
  Blob blob;
  blob.U32(static_cast<uint32_t>(utf16.size()));
  blob.Raw(utf16.data(), utf16.size());
  blob.U16(0);
  return file.Append(blob);
}

// Fills `buffer` from the crashed process; where a read fails, page by page, leaving zeros in
// the pages that cannot be read.
void ReadRange(const MinidumpContent& content, uint64_t address, std::vector<uint8_t>& buffer) {
  // The whole range is tried first, and only on failure page by page. Without a reader the buffer
  // keeps the zeros its caller put in.
  if (!content.readMemory || content.readMemory(address, buffer.data(), buffer.size())) {
    return;
  }
  for (size_t at = 0; at < buffer.size(); at += kPageBytes) {
    size_t n = std::min(kPageBytes, buffer.size() - at);
    if (!content.readMemory(address + at, buffer.data() + at, n)) {
      std::fill_n(buffer.begin() + static_cast<ptrdiff_t>(at), n, 0);
    }
  }
}

// Writes the ranges, split to the readers' limits, and returns where each went.
std::vector<WrittenRange> AppendMemory(DumpFile& file, const MinidumpContent& content) {
  std::vector<WrittenRange> written;
  std::vector<uint8_t> chunk;
  for (const MinidumpMemory& range : content.memory) {
    // Ranges over 64 MiB are split, e.g. 150 MiB into 64, 64 and 22 MiB, each its own descriptor.
    // Once 4096 pieces exist, the rest are not written.
    for (uint64_t at = 0; at < range.size && written.size() < kMaxRanges; at += kMaxRangeBytes) {
      uint64_t size = std::min(kMaxRangeBytes, range.size - at);
      // Stops all memory writing once a piece would carry the file past kMaxFileBytes; pieces
      // already written stay listed.
      if (file.offset() + size > kMaxFileBytes) {
        return written;
      }
      file.Pad();
      WrittenRange piece{range.start + at, size, static_cast<uint32_t>(file.offset())};
      // Ranges that carry bytes, like the handler's stack, are written directly; the others are
      // read from the process in 1 MiB chunks.
      if (!range.bytes.empty()) {
        file.Write(range.bytes.data() + at, static_cast<size_t>(size));
      } else {
        for (uint64_t done = 0; done < size; done += kReadChunk) {
          size_t n = static_cast<size_t>(std::min<uint64_t>(kReadChunk, size - done));
          // Zeroed first, so a range with no reader is written as zeros.
          chunk.assign(n, 0);
          ReadRange(content, piece.start + done, chunk);
          file.Write(chunk.data(), n);
        }
      }
      written.push_back(piece);
    }
  }
  return written;
}

// Where a thread's stack lies among the written ranges (pieces of one range are contiguous).
Location FindStack(const std::vector<WrittenRange>& ranges, uint64_t start, uint64_t size) {
  // Finds the piece holding the stack's start, then extends over following pieces that continue it
  // both in address and in file. Start 0x7000 in a piece at 0x6000 of 0x2000 bytes at rva 0x100
  // gives rva 0x1100, size at most 0x1000.
  for (size_t i = 0; i < ranges.size(); ++i) {
    const WrittenRange& r = ranges[i];
    if (start >= r.start && start - r.start < r.size) {
      uint64_t end = r.start + r.size;
      for (size_t j = i + 1; j < ranges.size() && ranges[j].start == end &&
                             ranges[j].rva == ranges[j - 1].rva + ranges[j - 1].size;
           ++j) {
        end += ranges[j].size;
      }
      uint64_t clipped = std::min(size, end - start);
      return {static_cast<uint32_t>(std::min<uint64_t>(clipped, UINT32_MAX)),
              static_cast<uint32_t>(r.rva + (start - r.start))};
    }
  }
  // A stack in no written range gives {0,0}.
  return {};
}

Location AppendThreadList(DumpFile& file,
                          const MinidumpContent& content,
                          const std::vector<WrittenRange>& ranges,
                          Location exceptionContext) {
  Blob list;
  list.U32(static_cast<uint32_t>(content.threads.size()));
  for (const MinidumpThread& thread : content.threads) {
    // The crashing thread reuses the exception context already written, so it and the exception
    // stream point at one block.
    Location context =
        thread.tid == content.exception.tid
            ? exceptionContext
            : Location{kContextSize, file.Append(thread.context.data(), kContextSize)};
    Location stack = FindStack(ranges, thread.stackStart, thread.stackSize);
    list.U32(thread.tid);
    list.U32(0);  // suspend count
    list.U32(0);  // priority class
    list.U32(0);  // priority
    list.U64(0);  // TEB
    // The stack start is written as 0 when the stack was not found, keeping the descriptor empty.
    list.U64(stack.size != 0 ? thread.stackStart : 0);
    list.U32(stack.size);
    list.U32(stack.rva);
    list.U32(context.size);
    list.U32(context.rva);
  }
  return {static_cast<uint32_t>(list.bytes().size()), file.Append(list)};
}

// Names and CodeView records are appended first so the list can hold their RVAs; each list record
// is 108 bytes.
Location AppendModuleList(DumpFile& file, const std::vector<Module>& modules) {
  std::vector<std::pair<uint32_t, Location>> refs;  // name RVA, CodeView record
  for (const Module& module : modules) {
    uint32_t name = AppendString(file, module.path);
    Location cv;
    if (!module.buildId.empty()) {
      Blob record;
      // The ELF signature followed by the raw build id; modules without one get an empty location.
      record.U32(kCodeViewElf);
      record.Raw(module.buildId.data(), module.buildId.size());
      cv = {static_cast<uint32_t>(record.bytes().size()), file.Append(record)};
    }
    refs.emplace_back(name, cv);
  }
  Blob list;
  list.U32(static_cast<uint32_t>(modules.size()));
  for (size_t i = 0; i < modules.size(); ++i) {
    list.U64(modules[i].base);
    list.U32(static_cast<uint32_t>(std::min<uint64_t>(modules[i].size, UINT32_MAX)));
    list.U32(0);  // checksum
    list.U32(0);  // time stamp
    list.U32(refs[i].first);
    list.Zeros(52);  // version information
    list.U32(refs[i].second.size);
    list.U32(refs[i].second.rva);
    list.Zeros(8 + 8 + 8);  // misc record, reserved
  }
  return {static_cast<uint32_t>(list.bytes().size()), file.Append(list)};
}

Location AppendMemoryList(DumpFile& file, const std::vector<WrittenRange>& ranges) {
  Blob list;
  list.U32(static_cast<uint32_t>(ranges.size()));
  for (const WrittenRange& r : ranges) {
    list.U64(r.start);
    // Fits in 32 bits because AppendMemory caps each piece at 64 MiB.
    list.U32(static_cast<uint32_t>(r.size));
    list.U32(r.rva);
  }
  return {static_cast<uint32_t>(list.bytes().size()), file.Append(list)};
}

Location AppendException(DumpFile& file, const MinidumpException& e, Location context) {
  Blob stream;
  // The signal goes where the exception code goes and si_code into flags. A nonzero report code
  // sets one parameter holding it, and the other 14 slots stay zero.
  stream.U32(e.tid);
  stream.U32(0);
  stream.U32(e.signal);
  stream.U32(e.siCode);
  stream.U64(0);  // nested record
  stream.U64(e.address);
  stream.U32(e.reportCode != 0 ? 1 : 0);
  stream.U32(0);
  stream.U64(e.reportCode);
  stream.Zeros(14 * 8);
  stream.U32(context.size);
  stream.U32(context.rva);
  return {static_cast<uint32_t>(stream.bytes().size()), file.Append(stream)};
}

Location AppendSystemInfo(DumpFile& file) {
  std::string description;
  utsname names{};
  if (uname(&names) == 0) {
    description = std::string(names.sysname) + " " + names.release + " " + names.version + " " +
                  names.machine;
  }
  uint32_t csd = AppendString(file, description);
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  uint16_t family = 0;
  uint16_t model = 0;
  uint16_t stepping = 0;
  // CPUID leaf 1 gives stepping, model and family in eax. The extended family is added only for
  // family 0xF and the extended model only from family 6, e.g. eax 0x000906EA gives family 6,
  // model 0x9E, stepping 0xA.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    stepping = eax & 0xf;
    model = (eax >> 4) & 0xf;
    family = (eax >> 8) & 0xf;
    if (family == 0xf) {
      family = static_cast<uint16_t>(family + ((eax >> 20) & 0xff));
    }
    if (family >= 6) {
      model = static_cast<uint16_t>(model + (((eax >> 16) & 0xf) << 4));
    }
  }
  long cpus = sysconf(_SC_NPROCESSORS_CONF);
  Blob info;
  info.U16(kArchitectureAmd64);
  info.U16(family);
  // Model in the high byte, stepping in the low byte.
  info.U16(static_cast<uint16_t>(model << 8 | stepping));
  // Clamped into one byte; sysconf's -1 on failure becomes 1.
  info.U8(static_cast<uint8_t>(std::clamp<long>(cpus, 1, 255)));
  info.U8(0);   // product type
  info.U32(0);  // major version
  info.U32(0);  // minor version
  info.U32(0);  // build number
  info.U32(kPlatformLinux);
  info.U32(csd);
  info.U16(0);  // suite mask
  info.U16(0);
  info.Zeros(24);  // CPU information
  return {static_cast<uint32_t>(info.bytes().size()), file.Append(info)};
}

Location AppendMiscInfo(DumpFile& file, uint32_t pid) {
  Blob info;
  // Size 24 with only the process-id flag marks just the pid as valid; the rest is zero.
  info.U32(24);
  info.U32(kMiscInfoProcessId);
  info.U32(pid);
  info.Zeros(12);
  return {static_cast<uint32_t>(info.bytes().size()), file.Append(info)};
}

}  // namespace

// Offsets follow the AMD64 CONTEXT layout: flags at 0x30, MxCsr at 0x34, segment registers from
// 0x38, EFlags at 0x44, integer registers from 0x78, Rip at 0xF8 and the FXSAVE area at 0x100.
MinidumpContext ContextFromGregs(const uint64_t* gregs, const uint8_t* fxsave) {
  MinidumpContext context{};
  Put32(context, 0x30, kContextControlIntegerSegments | (fxsave ? kContextFloatingPoint : 0));
  uint64_t segments = gregs[REG_CSGSFS];
  Put16(context, 0x38, static_cast<uint16_t>(segments));        // cs
  Put16(context, 0x40, static_cast<uint16_t>(segments >> 16));  // gs
  Put16(context, 0x3E, static_cast<uint16_t>(segments >> 32));  // fs
  Put16(context, 0x42, static_cast<uint16_t>(segments >> 48));  // ss
  Put32(context, 0x44, static_cast<uint32_t>(gregs[REG_EFL]));
  Put64(context, 0x78, gregs[REG_RAX]);
  Put64(context, 0x80, gregs[REG_RCX]);
  Put64(context, 0x88, gregs[REG_RDX]);
  Put64(context, 0x90, gregs[REG_RBX]);
  Put64(context, 0x98, gregs[REG_RSP]);
  Put64(context, 0xA0, gregs[REG_RBP]);
  Put64(context, 0xA8, gregs[REG_RSI]);
  Put64(context, 0xB0, gregs[REG_RDI]);
  for (int i = 0; i < 8; ++i) {
    // glibc's REG_R8 to REG_R15 are consecutive, matching R8 to R15 at 0xB8 to 0xF0.
    Put64(context, 0xB8 + 8 * static_cast<size_t>(i), gregs[REG_R8 + i]);
  }
  Put64(context, 0xF8, gregs[REG_RIP]);
  if (fxsave != nullptr) {
    std::memcpy(context.data() + 0x100, fxsave, 512);
    // MXCSR sits at byte 0x18 of the FXSAVE image and also goes into the context's own MxCsr
    // field.
    std::memcpy(context.data() + 0x34, fxsave + 0x18, 4);  // MXCSR
  }
  return context;
}

bool WriteMinidump(const std::filesystem::path& path, const MinidumpContent& content) {
  // Mode 0600 leaves the dump readable by its owner alone; O_TRUNC replaces an older dump of the
  // same name.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    return false;
  }
  DumpFile file(fd);
  // Leaves 32 + 6 × 12 = 104 bytes for the header and directory.
  file.Skip(kHeaderSize + kStreamCount * kDirectoryEntrySize);

  // Written first so the thread list and the exception stream can share its RVA.
  Location exceptionContext{kContextSize,
                            file.Append(content.exception.context.data(), kContextSize)};
  // Memory goes before the thread list, which needs the ranges' RVAs to locate each stack.
  std::vector<WrittenRange> ranges = AppendMemory(file, content);
  struct Stream {
    uint32_t type;
    Location where;
  } streams[kStreamCount] = {
      {kSystemInfoStream, AppendSystemInfo(file)},
      {kThreadListStream, AppendThreadList(file, content, ranges, exceptionContext)},
      {kMemoryListStream, AppendMemoryList(file, ranges)},
      {kModuleListStream, AppendModuleList(file, content.modules)},
      {kExceptionStream, AppendException(file, content.exception, exceptionContext)},
      {kMiscInfoStream, AppendMiscInfo(file, content.pid)},
  };

  Blob head;
  head.U32(kSignature);
  head.U32(kVersion);
  head.U32(kStreamCount);
  head.U32(kHeaderSize);
  head.U32(0);  // checksum
  // The crash time, truncated to 32 bits.
  head.U32(static_cast<uint32_t>(content.time));
  head.U64(0);  // flags
  for (const Stream& stream : streams) {
    head.U32(stream.type);
    head.U32(stream.where.size);
    head.U32(stream.where.rva);
  }
  file.WriteAt(0, head);
  bool ok = file.ok();
  struct stat st {};
  // A file that got no bytes at all is removed; a partly written one stays, and ok reports the
  // failure.
  bool empty = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
  close(fd);
  if (empty) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
  return ok;
}

}  // namespace crash
