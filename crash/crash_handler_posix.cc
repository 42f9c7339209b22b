#include "crash/crash_handler.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "base/paths.h"
#include "base/thread.h"
#include "base/trace.h"
#include "crash/crash_record.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEMOR_CRASH_SANITIZER_BUILD 1
#else
#define ZEMOR_CRASH_SANITIZER_BUILD 0
#endif

namespace crash {

namespace {

constexpr char kHelperName[] = "zemor_crash_helper";
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Room for the handler and libunwind's walk; reserved, touched only when used.
constexpr size_t kAltStackSize = 256 * 1024;
constexpr uint64_t kPage = 4096;
constexpr uint64_t kRedZone = 128;

// Everything the handler touches is static: it cannot allocate.
std::atomic<bool> installed{false};
std::atomic<uint32_t> crashCount{0};
std::atomic<pid_t> reportingTid{0};
char helperPath[PATH_MAX];
char reporterFolderArg[PATH_MAX];
char* helperArgv[3];
CrashRecordHeader header;
uint64_t frameChunk[kFrameChunk];

// Set by the terminate and pure-call hooks on their own thread just before abort(); the SIGABRT
// handler on the same thread reads it. Initial-exec TLS is a plain memory access, safe in a
// handler.
thread_local __attribute__((tls_model("initial-exec"))) uint32_t pendingReportCode = 0;

// The calling thread's alternate signal stack, unmapped when the thread ends.
struct AltStack {
  void* memory = nullptr;
  size_t size = 0;
  ~AltStack() {
    if (memory != nullptr) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
      munmap(memory, size);
    }
  }
};
thread_local AltStack altStack;

class BadAllocation : public std::bad_alloc {
 public:
  const char* what() const noexcept override { return "bad allocation"; }
};

void OnOutOfMemory() {
  throw BadAllocation();
}

[[noreturn]] void OnTerminate() {
  pendingReportCode = kRuntimeFailureReportCode;
  __gnu_cxx::__verbose_terminate_handler();  // Prints what was thrown, then abort().
  std::abort();
}

bool CopyString(char* target, size_t capacity, const std::string& text) {
  if (text.size() >= capacity) {
    target[0] = '\0';
    return false;
  }
  std::memcpy(target, text.c_str(), text.size() + 1);
  return true;
}

pid_t CurrentTid() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

bool SendAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;  // EPIPE: the helper is gone; EFAULT: unreadable memory.
    }
    bytes += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

// Walks from the interrupted context (the faulting frame first) and streams the program
// counters in chunks; a count of 0 ends the list.
bool SendFrames(int fd, ucontext_t* context) {
  uint32_t count = 0;
  auto flush = [&]() {
    bool ok =
        SendAll(fd, &count, sizeof count) && SendAll(fd, frameChunk, count * sizeof frameChunk[0]);
    count = 0;
    return ok;
  };
  unw_cursor_t cursor;
  if (unw_init_local2(&cursor, reinterpret_cast<unw_context_t*>(context), UNW_INIT_SIGNAL_FRAME) ==
      0) {
    for (uint32_t total = 0; total < kMaxFrames; ++total) {
      unw_word_t ip = 0;
      if (unw_get_reg(&cursor, UNW_REG_IP, &ip) < 0 || (ip == 0 && total > 0)) {
        break;
      }
      frameChunk[count++] = ip;
      if (count == kFrameChunk && !flush()) {
        return false;
      }
      if (unw_step(&cursor) <= 0) {
        break;
      }
    }
  }
  if (count > 0 && !flush()) {
    return false;
  }
  return flush();  // count is 0 here: the end mark.
}

// Whether this process can read the byte at `address` (a probe that cannot fault).
bool IsReadable(uint64_t address) {
  char byte;
  iovec local{&byte, 1};
  iovec remote{reinterpret_cast<void*>(address), 1};
  ssize_t n = syscall(SYS_process_vm_readv, getpid(), &local, 1, &remote, 1, 0);
  return n == 1 || (n < 0 && errno != EFAULT);  // Unable to probe: try anyway.
}

// The stack from just below the red zone under rsp, page by page until an unreadable page or
// the size limit; the helper reads until the end of the stream.
void SendStack(int fd, uint64_t rsp) {
  uint64_t start = (rsp - kRedZone) & ~(kPage - 1);
  // A stack overflow leaves rsp at or near the guard page.
  for (int i = 0; i < 2 && !IsReadable(start); ++i) {
    start += kPage;
  }
  StackHeader stack{start, kMaxStackBytes};
  if (!SendAll(fd, &stack, sizeof stack)) {
    return;
  }
  for (uint64_t offset = 0; offset < kMaxStackBytes; offset += kPage) {
    if (!SendAll(fd, reinterpret_cast<const void*>(start + offset), kPage)) {
      return;
    }
  }
}

[[noreturn]] void ExecHelper(int recordFd) {
  if (recordFd == kRecordFd) {
    fcntl(recordFd, F_SETFD, 0);
  } else {
    dup2(recordFd, kRecordFd);
  }
  // Descriptors the program left inheritable are not handed on; the standard streams are.
  syscall(SYS_close_range, kRecordFd + 1, ~0u, 0);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);  // The handler's mask would survive exec.
  execve(helperPath, helperArgv, environ);
  syscall(SYS_exit_group, 127);
  __builtin_unreachable();
}

// Starts the helper and hands it the crash; returns when the helper has ended.
void Report(int sig, const siginfo_t* info, ucontext_t* context, pid_t tid) {
  std::memset(&header, 0, sizeof header);
  header.magic = kRecordMagic;
  header.version = kRecordVersion;
  header.pid = getpid();
  header.tid = tid;
  header.signal = sig;
  header.siCode = info->si_code;
  header.faultAddress = reinterpret_cast<uint64_t>(info->si_addr);
  if (sig == SIGABRT) {
    header.reportCode = pendingReportCode != 0 ? pendingReportCode : kAbortReportCode;
  }
  header.crashTime = time(nullptr);
  static_assert(sizeof header.gregs == sizeof context->uc_mcontext.gregs);
  std::memcpy(header.gregs, context->uc_mcontext.gregs, sizeof header.gregs);
  if (context->uc_mcontext.fpregs != nullptr) {
    std::memcpy(header.fpstate, context->uc_mcontext.fpregs, kFxsaveSize);
    header.hasFpstate = 1;
  }
  if (helperPath[0] == '\0') {
    return;
  }

  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
    return;
  }
  // A bare clone: fork() would run the atfork handlers and take malloc's locks.
  long child = syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, 0);
  if (child == 0) {
    ExecHelper(fds[1]);
  }
  close(fds[1]);
  if (child < 0) {
    close(fds[0]);
    return;
  }
  // Where Yama restricts ptrace to ancestors, the helper (our child) may still read us.
  prctl(PR_SET_PTRACER, child, 0, 0, 0);
  if (SendAll(fds[0], &header, sizeof header) && SendFrames(fds[0], context)) {
    SendStack(fds[0], header.gregs[REG_RSP]);
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(static_cast<pid_t>(child), &status, __WALL) < 0 && errno == EINTR) {
  }
}

void OnCrashSignal(int sig, siginfo_t* info, void* rawContext) {
  int savedErrno = errno;
  pid_t tid = CurrentTid();
  if (crashCount.fetch_add(1) == 0) {
    reportingTid.store(tid);
    Report(sig, info, static_cast<ucontext_t*>(rawContext), tid);
  } else if (reportingTid.load() != tid) {
    // Only the first crash is reported: wait until that report ends the process.
    for (;;) {
      pause();
    }
  }
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(sig, &byDefault, nullptr);
  // A fault repeats when the instruction runs again; a sent or raised signal does not.
  if (info->si_code <= 0 || sig == SIGABRT) {
    syscall(SYS_tgkill, getpid(), tid, sig);
  }
  errno = savedErrno;
}

// libunwind sets itself up on first use (locks, mmap): do that now, outside any handler. No
// cache: a cache takes a lock, which the handler must not.
void WarmUpUnwinder() {
  unw_set_caching_policy(unw_local_addr_space, UNW_CACHE_NONE);
  unw_context_t context;
  unw_cursor_t cursor;
  if (unw_getcontext(&context) == 0 && unw_init_local(&cursor, &context) == 0) {
    for (int i = 0; i < 4 && unw_step(&cursor) > 0; ++i) {
    }
  }
}

}  // namespace

void AttachAlternateSignalStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) {
    return;
  }
  const size_t size = kAltStackSize + kPage;
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) {
    return;
  }
  mprotect(memory, kPage, PROT_NONE);  // A guard below the stack.
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(memory) + kPage;
  stack.ss_size = kAltStackSize;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(memory, size);
    return;
  }
  altStack.memory = memory;
  altStack.size = size;
}

void InstallCrashHandler(const std::filesystem::path& reporterFolder) {
  bool expected = false;
  if (!installed.compare_exchange_strong(expected, true)) {
    return;
  }
  if (!CopyString(reporterFolderArg, sizeof reporterFolderArg, reporterFolder.string())) {
    base::Trace("void crash::InstallCrashHandler(){ reporter folder too long, ignored }");
  }
  if (!CopyString(helperPath, sizeof helperPath,
                  (base::ExecutableFolder() / kHelperName).string())) {
    base::Trace("void crash::InstallCrashHandler(){ helper path too long: no reports }");
  }
  helperArgv[0] = helperPath;
  helperArgv[1] = reporterFolderArg;
  helperArgv[2] = nullptr;

  std::set_new_handler(&OnOutOfMemory);
  std::set_terminate(&OnTerminate);
  AttachAlternateSignalStack();
  base::SetThreadStartHook(&AttachAlternateSignalStack);
  if (ZEMOR_CRASH_SANITIZER_BUILD) {
    // The sanitizer's own handlers stay: its reports say more, and the two would fight over
    // the signals and the alternate stack.
    base::Trace("void crash::InstallCrashHandler(){ sanitizer build: signals left to it }");
    return;
  }
  WarmUpUnwinder();
  struct sigaction action {};
  action.sa_sigaction = &OnCrashSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kCrashSignals) {
    sigaddset(&action.sa_mask, sig);  // A fault inside the handler ends the process at once.
  }
  sigaddset(&action.sa_mask, SIGCHLD);
  sigaddset(&action.sa_mask, SIGPIPE);
  for (int sig : kCrashSignals) {
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace crash

// Replaces the runtime's: reports the call with its own code instead of a plain terminate.
extern "C" [[noreturn]] void __cxa_pure_virtual() {
  static const char kMessage[] = "pure virtual method called\n";
  ssize_t ignored = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  (void)ignored;
  crash::pendingReportCode = crash::kPureCallReportCode;
  std::abort();
}
