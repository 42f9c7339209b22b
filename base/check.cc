/*
 * Prints a failed ZM_CHECK's condition text and source position to stderr, flushes, then aborts
 * the process.
 */
#include "base/check.h"

#include <cstdio>
#include <cstdlib>

namespace base::internal {

void CheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "Check failed: %s at %s:%d\n", condition, file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace base::internal
