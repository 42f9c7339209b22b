#include "platform/process_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <optional>

#include "base/paths.h"

namespace platform {

namespace {

// readlink of /proc/<pid>/exe, without the " (deleted)" mark of a replaced binary.
std::optional<std::string> ExeBaseName(const std::string& procDir) {
  char buf[PATH_MAX];
  ssize_t n = readlink((procDir + "/exe").c_str(), buf, sizeof(buf) - 1);
  if (n <= 0) {
    return std::nullopt;
  }
  std::string path = base::WithoutDeletedMark(std::string(buf, static_cast<size_t>(n)));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Field 22 of /proc/<pid>/stat: when the process started, in clock ticks after boot. A pid that
// was reused belongs to a process with another start time.
std::optional<uint64_t> StartTime(const std::string& procDir) {
  std::ifstream in(procDir + "/stat");
  std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // The command name (field 2) is in parentheses and may hold spaces and parentheses itself;
  // after it, fields are separated by single spaces, the state (field 3) first.
  size_t paren = stat.rfind(')');
  if (paren == std::string::npos) {
    return std::nullopt;
  }
  std::string_view rest = std::string_view(stat).substr(paren + 1);
  for (int field = 2; field < 22; ++field) {
    size_t space = rest.find(' ');
    if (space == std::string_view::npos) {
      return std::nullopt;
    }
    rest.remove_prefix(space + 1);
  }
  uint64_t ticks = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), ticks);
  if (ec != std::errc() || end == rest.data()) {
    return std::nullopt;
  }
  return ticks;
}

bool OwnedByMe(const std::string& procDir) {
  struct stat st {};
  return stat(procDir.c_str(), &st) == 0 && st.st_uid == geteuid();
}

std::optional<pid_t> ParsePid(const char* name) {
  char* end = nullptr;
  long value = std::strtol(name, &end, 10);
  if (end == name || *end != '\0' || value <= 0 || value > INT_MAX) {
    return std::nullopt;
  }
  return static_cast<pid_t>(value);
}

std::wstring UpperWide(std::string_view s) {
  std::wstring out;
  std::mbstate_t state{};
  const char* p = s.data();
  size_t left = s.size();
  while (left > 0) {
    wchar_t wc = 0;
    size_t n = std::mbrtowc(&wc, p, left, &state);
    if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
      // Not valid in this locale: compare the byte as it is.
      out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
      state = {};
      n = 1;
    } else if (n == 0) {
      n = 1;
    }
    out.push_back(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(wc))));
    p += n;
    left -= n;
  }
  return out;
}

}  // namespace

std::vector<ProcessEntry> ListOwnProcesses() {
  std::vector<ProcessEntry> list;
  DIR* dir = opendir("/proc");
  if (!dir) {
    return list;
  }
  while (dirent* entry = readdir(dir)) {
    std::optional<pid_t> pid = ParsePid(entry->d_name);
    if (!pid) {
      continue;
    }
    std::string procDir = std::string("/proc/") + entry->d_name;
    if (!OwnedByMe(procDir)) {
      continue;
    }
    std::optional<uint64_t> startTime = StartTime(procDir);
    if (std::optional<std::string> name = ExeBaseName(procDir); name && startTime) {
      list.push_back({*pid, std::move(*name), *startTime});
    }
  }
  closedir(dir);
  return list;
}

std::string CurrentExecutableBaseName() {
  return ExeBaseName("/proc/self").value_or(std::string());
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return UpperWide(a) == UpperWide(b);
}

int TerminateProcessesNamed(std::string_view exeBaseName, pid_t spare) {
  if (exeBaseName.empty()) {
    return 0;
  }
  int killed = 0;
  for (const ProcessEntry& entry : ListOwnProcesses()) {
    if (entry.pid == spare || entry.pid == getpid() ||
        !EqualsIgnoringCase(entry.exeBaseName, exeBaseName)) {
      continue;
    }
    // Pin the process first, then check again that it is still the one we matched.
    const std::string procDir = "/proc/" + std::to_string(entry.pid);
    auto stillTheSame = [&] {
      std::optional<std::string> name = ExeBaseName(procDir);
      return OwnedByMe(procDir) && name && EqualsIgnoringCase(*name, exeBaseName) &&
             StartTime(procDir) == entry.startTime;
    };
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, entry.pid, 0));
    if (pidfd >= 0) {
      if (stillTheSame() && syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0) {
        ++killed;
      }
      close(pidfd);
      continue;
    }
    // No pidfd here (an older kernel, or a sandbox that refuses the call): the start time tells a
    // reused pid apart; only the instant between that check and the kill stays open.
    if (errno != ESRCH && stillTheSame() && kill(entry.pid, SIGKILL) == 0) {
      ++killed;
    }
  }
  return killed;
}

}  // namespace platform
