// Crashes on purpose, with the crash handler installed, for the crash tests:
//   crash_test_program <mode> <reporter folder> [<library>]
// It first prints "code=<address of a function>" (it differs between runs when the program is
// loaded elsewhere). Modes:
//   null             writes through a null pointer
//   abort            calls abort()
//   terminate        throws an exception nobody catches
//   pure-virtual     calls a pure virtual function from a constructor
//   two-threads      two threads write through null pointers at the same moment
//   with-threads     starts two idle threads, then writes through a null pointer
//   no-module        jumps to code in anonymous memory that clears the stack pointer and traps
//   library          loads <library> with dlopen and crashes inside it
//   out-of-memory    asks operator new for too much and prints what() of what it throws
//   overflow         recurses until the main thread's stack is exhausted
//   thread-overflow  the same on a base::Thread
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/thread.h"
#include "base/waitable_event.h"
#include "crash/crash_handler.h"

namespace {

__attribute__((noinline)) void CrashWithNullPointer() {
  volatile int* volatile target = nullptr;
  *target = 8010;
  __asm__ volatile("");
}

__attribute__((noinline)) void CrashWithAbort() {
  std::abort();
}

__attribute__((noinline)) void CrashWithUncaughtException() {
  throw std::runtime_error("nobody catches this");
}

struct PureBase;
// Read back through a volatile pointer, the object's type is unknown to the compiler, which would
// otherwise drop a pure virtual call it can see.
PureBase* volatile constructing = nullptr;

struct PureBase {
  PureBase() {
    constructing = this;
    constructing->Pure();
  }
  virtual ~PureBase() = default;
  virtual void Pure() = 0;
};

struct PureDerived : PureBase {
  void Pure() override {}
};

__attribute__((noinline)) void CrashWithPureVirtualCall() {
  PureDerived derived;
  __asm__ volatile("");
}

// Both threads wait until both run, then crash together.
__attribute__((noinline)) void CrashInTwoThreads() {
  std::atomic<int> ready{0};
  auto crash = [&ready] {
    crash::AttachAlternateSignalStack();
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    CrashWithNullPointer();
  };
  std::thread first(crash);
  std::thread second(crash);
  first.join();
  second.join();
}

__attribute__((noinline)) void CrashWithIdleThreads() {
  std::atomic<int> ready{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> idle;
  for (int i = 0; i < 2; ++i) {
    idle.emplace_back([&] {
      ready.fetch_add(1);
      while (!stop.load()) {
        std::this_thread::yield();
      }
    });
  }
  while (ready.load() < 2) {
  }
  CrashWithNullPointer();
  stop = true;
  for (std::thread& t : idle) {
    t.join();
  }
}

// xor %ebp,%ebp; xor %esp,%esp; ud2: no frame of this stack lies in a module.
__attribute__((noinline)) void CrashOutsideEveryModule() {
  static const unsigned char kCode[] = {0x31, 0xed, 0x31, 0xe4, 0x0f, 0x0b};
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) {
    std::perror("mmap");
    std::exit(3);
  }
  std::memcpy(page, kCode, sizeof kCode);
  mprotect(page, 4096, PROT_READ | PROT_EXEC);
  reinterpret_cast<void (*)()>(page)();
}

__attribute__((noinline)) void CrashInLibrary(const char* path) {
  void* library = dlopen(path, RTLD_NOW);
  if (library == nullptr) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    std::exit(3);
  }
  auto crash = reinterpret_cast<void (*)()>(dlsym(library, "MshtmlCrashInside"));
  crash();
  __asm__ volatile("");
}

// Never reached: it keeps the compiler from seeing endless recursion.
volatile int recursionLimit = -1;

// Each call takes a kilobyte of stack, so that the overflow comes after a few thousand frames.
__attribute__((noinline)) int Recurse(int depth) {
  if (depth == recursionLimit) {
    return 0;
  }
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + frame[0];
}

__attribute__((noinline)) void OverflowOnThread() {
  base::Thread thread("overflow");
  thread.Start();
  thread.task_runner()->PostTask(FROM_HERE("CrashTest::Overflow"), [] { Recurse(0); });
  base::WaitableEvent never;
  never.Wait();
}

int AskForTooMuch() {
  volatile size_t size = std::numeric_limits<size_t>::max() / 2;
  try {
    void* memory = ::operator new(size);
    ::operator delete(memory);
  } catch (const std::bad_alloc& e) {
    std::printf("what: %s\n", e.what());
    return 0;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: crash_test_program <mode> <reporter folder> [<library>]\n");
    return 2;
  }
  // The crashes are on purpose: no core files.
  rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  std::printf("code=%p\n", reinterpret_cast<void*>(&CrashWithNullPointer));
  std::fflush(stdout);
  crash::InstallCrashHandler(argv[2]);
  const std::string mode = argv[1];
  if (mode == "null") {
    CrashWithNullPointer();
  } else if (mode == "abort") {
    CrashWithAbort();
  } else if (mode == "terminate") {
    CrashWithUncaughtException();
  } else if (mode == "pure-virtual") {
    CrashWithPureVirtualCall();
  } else if (mode == "two-threads") {
    CrashInTwoThreads();
  } else if (mode == "with-threads") {
    CrashWithIdleThreads();
  } else if (mode == "no-module") {
    CrashOutsideEveryModule();
  } else if (mode == "library" && argc > 3) {
    CrashInLibrary(argv[3]);
  } else if (mode == "overflow") {
    return Recurse(0);
  } else if (mode == "thread-overflow") {
    OverflowOnThread();
  } else if (mode == "out-of-memory") {
    return AskForTooMuch();
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  return 1;  // Still alive: the crash did not happen.
}
