#ifndef BASE_LOCATION_H_
#define BASE_LOCATION_H_

#include <string>

namespace base {

// Where a task was posted from: a label of the form "Class::Operation" and the file and line of
// the post. Traces of dropped and failed tasks name both.
struct Location {
  Location() = default;
  // File and line default to the caller's position, i.e. where FROM_HERE is written. The
  // builtins behind std::source_location are used directly: Clang 14 (the fuzz build) lacks the
  // one that libstdc++'s std::source_location needs.
  explicit Location(const char* taskLabel,
                    const char* fileName = __builtin_FILE(),
                    int lineNumber = __builtin_LINE())
      : label(taskLabel), file(fileName), line(lineNumber) {}

  // "DLNAPlayerManager::Disconnect@dlna_player_manager.cc:120".
  std::string ToString() const;

  const char* label = "";
  const char* file = "";
  int line = 0;
};

}  // namespace base

// FROM_HERE("DLNAPlayerManager::Disconnect")
#define FROM_HERE(label) ::base::Location(label)

#endif  // BASE_LOCATION_H_
