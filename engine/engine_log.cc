#include "engine/engine_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

namespace zmplayer {

namespace {
std::atomic<int> gLevel{static_cast<int>(LogLevel::kWarning)};
}  // namespace

void SetLogLevel(LogLevel level) {
  gLevel = static_cast<int>(level);
  // FFmpeg warns about harmless things (skipped samples after a seek); keep it to errors
  // unless debugging.
  av_log_set_level(level == LogLevel::kDebug ? AV_LOG_INFO : AV_LOG_ERROR);
}

void Log(LogLevel level, const char* format, ...) {
  if (static_cast<int>(level) > gLevel) {
    return;
  }
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  std::fprintf(stderr, "zmplayer: %s\n", line);
}

}  // namespace zmplayer
