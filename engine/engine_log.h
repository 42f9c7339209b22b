// Engine diagnostics on standard error, one line each, prefixed "zmplayer: ".
// Callable from any thread except the SDL audio callback.

#ifndef ENGINE_ENGINE_LOG_H_
#define ENGINE_ENGINE_LOG_H_

namespace zmplayer {

enum class LogLevel { kWarning = 0, kInfo = 1, kDebug = 2 };

// Process-wide verbosity; messages above it are dropped. Also sets FFmpeg's own log level.
void SetLogLevel(LogLevel level);

void Log(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zmplayer

#endif  // ENGINE_ENGINE_LOG_H_
