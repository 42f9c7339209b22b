// Test media made on the spot with ffmpeg, and analysis of the PCM that SDL's disk driver
// captured (raw S16LE stereo at 44.1 kHz).

#ifndef ENGINE_TESTS_TEST_MEDIA_H_
#define ENGINE_TESTS_TEST_MEDIA_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zmplayer::testing {

inline constexpr int kCaptureRate = 44100;

// Encodes `seconds` of a stereo sine (amplitude 0.5 of full scale) with ffmpeg. `codecArgs`
// picks the encoder ("-c:a libmp3lame"), the extension of `file` the container. With
// `secondFrequency`, the tone switches to it at `seconds / 2`. False when ffmpeg fails.
bool MakeTone(const std::filesystem::path& file,
              const std::string& codecArgs,
              double seconds,
              int frequency,
              int secondFrequency = 0,
              int sampleRate = 44100);

// The left channel of a capture.
std::vector<int16_t> LoadCapture(const std::filesystem::path& file);

struct Span {
  size_t begin = 0;
  size_t end = 0;  // Exclusive; begin == end when everything is silent.
  double Seconds() const { return static_cast<double>(end - begin) / kCaptureRate; }
};

// From the first to the last sample louder than `threshold`.
Span NonSilentSpan(const std::vector<int16_t>& samples, int threshold = 1000);

// Frequency from zero crossings (with hysteresis) over [begin, end).
double ToneFrequency(const std::vector<int16_t>& samples, size_t begin, size_t end);
int Peak(const std::vector<int16_t>& samples, size_t begin, size_t end);

// Per-window view of a capture: peak and frequency of each `windowFrames` block.
struct Window {
  int peak = 0;
  double frequency = 0;
};
std::vector<Window> Windows(const std::vector<int16_t>& samples, size_t windowFrames);

}  // namespace zmplayer::testing

#endif  // ENGINE_TESTS_TEST_MEDIA_H_
