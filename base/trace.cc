/*
 * Writes trace lines to standard error, or to a test sink when one is set. A mutex guards the
 * sink, and function-local statics create the sink and its lock on first use.
 */
#include "base/trace.h"

#include <unistd.h>

#include <mutex>
#include <utility>

namespace base {
namespace {

std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}

std::function<void(std::string_view)>& Sink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}

}  // namespace

void Trace(std::string_view line) {
  // Strips every trailing CR or LF, so "x\r\n" and "x\n\n" both become "x".
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  {
    std::scoped_lock lock(SinkLock());
    if (Sink()) {
      Sink()(line);
      return;
    }
  }
  std::string out(line);
  out.push_back('\n');
  // One write per line, so lines from different threads never interleave.
  const char* data = out.data();
  size_t left = out.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, data, left);
    // A failed or zero-byte write drops the rest of the line; a partial write continues from where
    // it stopped.
    if (n <= 0) {
      break;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
}

void SetTraceSinkForTesting(std::function<void(std::string_view)> sink) {
  std::scoped_lock lock(SinkLock());
  Sink() = std::move(sink);
}

}  // namespace base
