// A shared library built as "MSHTML.DLL", the name of a foreign module the crash handler warns
// about; the crash test program loads it with dlopen and lets it crash inside.

namespace {

__attribute__((noinline)) void MshtmlWriteThrough(int* target) {
  volatile int* volatile through = target;
  *through = 8010;
}

}  // namespace

extern "C" __attribute__((visibility("default"), noinline)) void MshtmlCrashInside() {
  MshtmlWriteThrough(nullptr);
  __asm__ volatile("");  // Keeps the call from becoming a tail jump.
}
