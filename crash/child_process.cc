/*
 * Spawns argv[0] with posix_spawn and reaps it with waitpid; with a timeout it first polls a pidfd
 * for the child's end and returns early if time runs out.
 */
#include "crash/child_process.h"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace crash {

bool RunAndWait(const std::vector<std::string>& argv,
                std::optional<std::chrono::milliseconds> timeout) {
  if (argv.empty()) {
    return false;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  // The list exec expects ends with a null pointer.
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    return false;
  }
  int status = 0;
  if (timeout) {
    // A pidfd becomes readable when the child ends.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    // When pidfd_open fails, the code falls through to an unbounded waitpid.
    if (pidfd >= 0) {
      pollfd fd{pidfd, POLLIN, 0};
      int ready;
      do {
        ready = poll(&fd, 1, static_cast<int>(timeout->count()));
      } while (ready < 0 && errno == EINTR);
      close(pidfd);
      if (ready == 0) {
        return true;  // Still running: left alone.
      }
    }
  }
  // Retries after signal interruptions; the exit status is not inspected, so true only means the
  // program was started.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}

}  // namespace crash
