// The crash handler: turns crashes and runtime failures into a minidump named after the crashing
// stack, a warning about known foreign modules, and a start of the crash reporter.
//
// Installed once, first thing at start-up, on the main thread. Caught in the process:
//   SIGSEGV, SIGBUS, SIGILL, SIGFPE  hardware faults;
//   SIGABRT                          abort(), report code 0xC8000001;
//   std::terminate                   report code 0xC8000007 (prints the usual message first);
//   pure virtual call                report code 0xC8000008;
//   operator new failure             throws std::bad_alloc whose what() is "bad allocation".
// SIGTERM, SIGINT and SIGHUP are not handled here: they are requests to quit.
//
// Only the first crash of a process is reported; a thread that crashes meanwhile waits for the
// process to end. The handler itself only walks the stack and hands the registers, the walk and
// the stack bytes to a helper program, "zemor_crash_helper" beside the executable, which writes
// the dump and starts the other programs. After the report the signal takes its default action.
// docs/crash.md has the details.
#ifndef CRASH_CRASH_HANDLER_H_
#define CRASH_CRASH_HANDLER_H_

#include <filesystem>

namespace crash {

// Installs the handlers. `reporterFolder` holds "CrashReporter" (empty: the reporter is looked
// for beside the executable). The first call wins; later calls change nothing. Also gives the
// calling thread its alternate signal stack and makes every base::Thread get one.
void InstallCrashHandler(const std::filesystem::path& reporterFolder);

// Gives the calling thread its own alternate signal stack (freed when the thread ends), so that
// a stack overflow on it is still reported. Does nothing when it has one. Threads made by
// base::Thread call it themselves once the handler is installed; call it at the start of any
// other thread the program creates.
void AttachAlternateSignalStack();

}  // namespace crash

#endif  // CRASH_CRASH_HANDLER_H_
