#include "crash/process_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "crash/crash_record.h"

namespace crash {

namespace {

constexpr uint64_t kRedZone = 128;
constexpr uint64_t kPage = 4096;

std::vector<pid_t> ListThreads(pid_t pid) {
  std::vector<pid_t> tids;
  std::string folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    return tids;
  }
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long tid = strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && tid > 0) {
      tids.push_back(static_cast<pid_t>(tid));
    }
  }
  closedir(dir);
  return tids;
}

// Seize and interrupt: the thread stops without a signal being queued for it.
bool StopThread(pid_t tid) {
  if (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) {
    return false;
  }
  if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) {
    ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
    return false;
  }
  int status = 0;
  while (waitpid(tid, &status, __WALL) < 0) {
    if (errno != EINTR) {
      ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
      return false;
    }
  }
  return WIFSTOPPED(status);
}

// user_regs_struct in the ucontext's register order.
void ToGregs(const user_regs_struct& regs, uint64_t* gregs) {
  const uint64_t ordered[] = {regs.r8,  regs.r9,  regs.r10, regs.r11, regs.r12, regs.r13,
                              regs.r14, regs.r15, regs.rdi, regs.rsi, regs.rbp, regs.rbx,
                              regs.rdx, regs.rax, regs.rcx, regs.rsp, regs.rip, regs.eflags};
  std::copy(std::begin(ordered), std::end(ordered), gregs);
  gregs[18] = (regs.cs & 0xffff) | (regs.gs & 0xffff) << 16 | (regs.fs & 0xffff) << 32 |
              (regs.ss & 0xffff) << 48;
}

}  // namespace

ProcessReader::ProcessReader(pid_t pid) : pid_(pid) {
  std::string mem = "/proc/" + std::to_string(pid) + "/mem";
  memFd_ = open(mem.c_str(), O_RDONLY | O_CLOEXEC);
}

ProcessReader::~ProcessReader() {
  for (pid_t tid : stopped_) {
    ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
  }
  if (memFd_ >= 0) {
    close(memFd_);
  }
}

std::vector<MinidumpThread> ProcessReader::StopThreads(pid_t skipTid) {
  std::vector<MinidumpThread> threads;
  for (pid_t tid : ListThreads(pid_)) {
    if (tid == skipTid || !StopThread(tid)) {
      continue;
    }
    stopped_.push_back(tid);
    user_regs_struct regs{};
    user_fpregs_struct fpregs{};
    if (ptrace(PTRACE_GETREGS, tid, nullptr, &regs) != 0) {
      continue;
    }
    bool hasFp = ptrace(PTRACE_GETFPREGS, tid, nullptr, &fpregs) == 0;
    static_assert(sizeof fpregs == kFxsaveSize);
    uint64_t gregs[kGregCount] = {};
    ToGregs(regs, gregs);
    MinidumpThread thread;
    thread.tid = static_cast<uint32_t>(tid);
    thread.context =
        ContextFromGregs(gregs, hasFp ? reinterpret_cast<const uint8_t*>(&fpregs) : nullptr);
    thread.stackStart = (regs.rsp - kRedZone) & ~(kPage - 1);
    thread.stackSize = kMaxStackBytes;
    threads.push_back(thread);
  }
  return threads;
}

bool ProcessReader::ReadMemory(uint64_t address, void* buffer, size_t size) const {
  if (memFd_ < 0) {
    return false;
  }
  auto* bytes = static_cast<uint8_t*>(buffer);
  while (size > 0) {
    ssize_t n = pread(memFd_, bytes, size, static_cast<off_t>(address));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    bytes += n;
    address += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::vector<MinidumpMemory> WritableMemory(const std::vector<MapsLine>& maps) {
  std::vector<MinidumpMemory> ranges;
  for (const MapsLine& line : maps) {
    if (line.perms.size() < 2 || line.perms[0] != 'r' || line.perms[1] != 'w' ||
        line.path == "[vvar]" || line.path == "[vsyscall]") {
      continue;
    }
    if (!ranges.empty() && ranges.back().start + ranges.back().size == line.start) {
      ranges.back().size += line.end - line.start;  // Adjacent mappings make one range.
    } else {
      ranges.push_back({line.start, line.end - line.start, {}});
    }
  }
  return ranges;
}

}  // namespace crash
