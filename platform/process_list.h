#ifndef PLATFORM_PROCESS_LIST_H_
#define PLATFORM_PROCESS_LIST_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The processes of the current user, as a process snapshot gives them. Any thread.

struct ProcessEntry {
  pid_t pid = 0;
  std::string exeBaseName;  // File name of the process's executable, e.g. "ZemorDLNAPlayer".
  uint64_t startTime = 0;   // Clock ticks after boot (/proc/<pid>/stat), to tell a reused pid.
};

// Processes running as this user (same effective uid) whose executable can be read.
std::vector<ProcessEntry> ListOwnProcesses();

// The base name of this process's executable.
std::string CurrentExecutableBaseName();

// Whole-string comparison with each character upper-cased in the current locale.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Kills (SIGKILL) every process of this user, except `spare`, whose executable base name equals
// `exeBaseName` ignoring case. Each process is pinned through a pidfd before its name and start
// time are checked again, so a pid reused in between is never hit; where pidfds are refused, the
// same check runs right before a plain kill(). Failures are skipped. Returns how many were killed.
// Linux cannot choose the exit status of a killed process: they end by SIGKILL.
int TerminateProcessesNamed(std::string_view exeBaseName, pid_t spare);

}  // namespace platform

#endif  // PLATFORM_PROCESS_LIST_H_
