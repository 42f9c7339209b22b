// Short test tones, generated with ffmpeg (or sox where ffmpeg is missing). Keep them short:
// seconds, not minutes. Any thread.
#ifndef TESTS_SUPPORT_TONE_H_
#define TESTS_SUPPORT_TONE_H_

#include <filesystem>
#include <string>

namespace test_support {

struct ToneOptions {
  int sampleRate = 44100;
  int channels = 2;
  // Amplitude of the sine, 0..1.
  double volume = 0.5;
};

// Writes a sine of `freqHz` lasting `seconds` to `path`. `format` is one of
// "wav" (S16LE), "flac", "mp3", "ogg" (Vorbis), "opus" (Ogg Opus, 48 kHz), "m4a" (AAC in MP4),
// "aac" (ADTS), "wma" (WMA v2 in ASF). False on failure; `error` says why.
bool MakeTone(const std::filesystem::path& path,
              const std::string& format,
              double seconds,
              double freqHz,
              const ToneOptions& options = {},
              std::string* error = nullptr);

}  // namespace test_support

#endif  // TESTS_SUPPORT_TONE_H_
