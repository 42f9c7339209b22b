// What the crashed process hands to the crash helper over a socket: a fixed header with the
// signal, the registers of the crashing thread and the report code, then the program counters of
// the stack walk in chunks, then the bytes of the crashing thread's stack. The handler writes it
// with plain system calls from static memory; the helper reads it into a CrashRecord.
#ifndef CRASH_CRASH_RECORD_H_
#define CRASH_CRASH_RECORD_H_

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace crash {

// The report codes a software failure is reported with (kept from the program's first platform).
inline constexpr uint32_t kAbortReportCode = 0xC8000001;           // abort() / SIGABRT
inline constexpr uint32_t kRuntimeFailureReportCode = 0xC8000007;  // std::terminate
inline constexpr uint32_t kPureCallReportCode = 0xC8000008;        // pure virtual call

// The product number in dump names, the upload key and the reporter's arguments.
inline constexpr int kProductNumber = 8010;

// The helper finds the record on this descriptor.
inline constexpr int kRecordFd = 3;

inline constexpr uint32_t kRecordMagic = 0x5a4d4352;  // "RCMZ"
inline constexpr uint32_t kRecordVersion = 1;
inline constexpr int kGregCount = 23;       // glibc NGREG on x86-64
inline constexpr size_t kFxsaveSize = 512;  // the FXSAVE image behind uc_mcontext.fpregs
// The walk stops after this many frames.
inline constexpr uint32_t kMaxFrames = 0x100000;
// Frames travel in chunks: a u32 count (0 ends the list), then that many u64 program counters.
inline constexpr uint32_t kFrameChunk = 256;
// Stack bytes sent: from below the red zone under rsp, at most this much.
inline constexpr uint64_t kMaxStackBytes = 64 * 1024;

struct CrashRecordHeader {
  uint32_t magic;
  uint32_t version;
  int32_t pid;
  int32_t tid;
  int32_t signal;
  int32_t siCode;
  uint64_t faultAddress;  // si_addr
  uint32_t reportCode;    // 0 for a hardware fault
  uint32_t hasFpstate;
  int64_t crashTime;  // time(nullptr) at the crash
  uint64_t gregs[kGregCount];
  uint8_t fpstate[kFxsaveSize];
};

// Follows the frames: where the stack bytes start and how many follow.
struct StackHeader {
  uint64_t start;
  uint64_t size;
};

// The record as the helper holds it.
struct CrashRecord {
  CrashRecordHeader header{};
  std::vector<uint64_t> frames;
  uint64_t stackStart = 0;
  std::vector<uint8_t> stack;

  uint64_t InstructionPointer() const;
  uint64_t StackPointer() const;
};

// Reads a whole record from `fd`; false when it is cut short or malformed.
bool ReadCrashRecord(int fd, CrashRecord* record);

}  // namespace crash

#endif  // CRASH_CRASH_RECORD_H_
