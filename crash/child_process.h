// Starts a program for the crash helper and waits for it. Any thread.
#ifndef CRASH_CHILD_PROCESS_H_
#define CRASH_CHILD_PROCESS_H_

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace crash {

// Starts argv[0] (a path; not searched on $PATH) with this process's environment and waits for
// it to end, at most `timeout` when given (a program still running then is left running).
// False when it could not be started.
bool RunAndWait(const std::vector<std::string>& argv,
                std::optional<std::chrono::milliseconds> timeout);

}  // namespace crash

#endif  // CRASH_CHILD_PROCESS_H_
