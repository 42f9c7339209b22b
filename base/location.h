#ifndef BASE_LOCATION_H_
#define BASE_LOCATION_H_

namespace base {

// Where a task was posted from: a label of the form "Class::Operation". Traces name it.
struct Location {
  const char* label = "";
};

}  // namespace base

// FROM_HERE("DLNAPlayerManager::Disconnect")
#define FROM_HERE(label) ::base::Location{label}

#endif  // BASE_LOCATION_H_
