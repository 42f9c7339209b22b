/*
 * Checks through a capturing sink that TraceF formats with printf conversions and that the
 * trailing CR LF is gone before the sink sees each line.
 */
#include "base/trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

TEST(TraceTest, FormatsOneLineWithoutLineEnd) {
  std::vector<std::string> lines;
  SetTraceSinkForTesting([&](std::string_view line) { lines.emplace_back(line); });
  TraceF("void HttpStreamDownloader::RunLibcurl(){ code(%d) }\r\n", 7);
  // A value beyond the 32-bit range shows that %lld carries the full int64_t.
  TraceF("int LegacyHTTPStream::Seek(){ position_(%lld) }\r\n", int64_t{5'000'000'000});
  Trace("plain");
  SetTraceSinkForTesting(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "void HttpStreamDownloader::RunLibcurl(){ code(7) }",
                       "int LegacyHTTPStream::Seek(){ position_(5000000000) }",
                       "plain",
                   }));
}

}  // namespace
}  // namespace base
