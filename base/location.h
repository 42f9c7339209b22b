#ifndef BASE_LOCATION_H_
#define BASE_LOCATION_H_

#include <source_location>
#include <string>

namespace base {

// Where a task was posted from: a label of the form "Class::Operation" and the file and line of
// the post. Traces of dropped and failed tasks name both.
struct Location {
  Location() = default;
  // `where` defaults to the caller's position, i.e. where FROM_HERE is written.
  explicit Location(const char* taskLabel,
                    std::source_location where = std::source_location::current())
      : label(taskLabel), file(where.file_name()), line(static_cast<int>(where.line())) {}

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
