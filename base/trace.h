#ifndef BASE_TRACE_H_
#define BASE_TRACE_H_

#include <functional>
#include <string>
#include <string_view>

#include <fmt/printf.h>

namespace base {

// The program's diagnostic traces: one line each, shaped as the operation's signature followed by
// the detail in braces, e.g. "void HttpStreamDownloader::RunLibcurl(){ code(7) }". A trailing
// "\r\n" in the text is dropped; the line goes to standard error in one write. Thread-safe.
void Trace(std::string_view line);

// Printf-style: TraceF("int LegacyHTTPStream::ReadPiece(){ testFlag_(%d) }\r\n", testFlag_).
// "%I64d" is not a printf form here: write "%lld" or "%d" with an int64_t ({fmt} sizes it).
template <class... Args>
void TraceF(const char* format, const Args&... args) {
  Trace(fmt::sprintf(format, args...));
}

// Tests can watch the traces. The sink sees each line without its line end; null restores stderr.
void SetTraceSinkForTesting(std::function<void(std::string_view)> sink);

}  // namespace base

#endif  // BASE_TRACE_H_
