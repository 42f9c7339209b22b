/*
 * Makes test tones by running the ffmpeg command line on a lavfi aevalsrc source, and measures PCM
 * captures. LoadCapture keeps the left channel of interleaved 16-bit stereo frames. NonSilentSpan,
 * Peak and ToneFrequency measure a range of those samples, and Windows applies Peak and
 * ToneFrequency to consecutive fixed-size blocks. ToneFrequency converts sample counts to time
 * with kCaptureRate, so its result is only right for captures at that rate.
 */
#include "engine/tests/test_media.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace zmplayer::testing {

bool MakeTone(const std::filesystem::path& file,
              const std::string& codecArgs,
              double seconds,
              int frequency,
              int secondFrequency,
              int sampleRate) {
  char expression[256];
  if (secondFrequency) {
    // The frequency switches at seconds / 2, e.g. at 1 s for a 2 s tone. The commas inside if()
    // are escaped so that ffmpeg's filter parser does not split the expression there.
    std::snprintf(expression, sizeof(expression), "0.5*sin(2*PI*if(lt(t\\,%g)\\,%d\\,%d)*t)",
                  seconds / 2, frequency, secondFrequency);
  } else {
    std::snprintf(expression, sizeof(expression), "0.5*sin(2*PI*%d*t)", frequency);
  }
  char source[1024];
  // The same expression twice, joined by '|', makes two identical channels. s sets the sample rate
  // and d the duration in seconds.
  std::snprintf(source, sizeof(source), "aevalsrc=%s|%s:s=%d:d=%g", expression, expression,
                sampleRate, seconds);
  // Arguments are single-quoted for the shell. -nostdin keeps ffmpeg off the terminal and -y
  // overwrites an existing file.
  const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i '" +
                              std::string(source) + "' " + codecArgs + " '" + file.string() + "'";
  // Success needs both a zero exit status and the output file on disk.
  return std::system(command.c_str()) == 0 && std::filesystem::exists(file);
}

std::vector<int16_t> LoadCapture(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<int16_t> left;
  int16_t frame[2];
  // Reads one four-byte stereo frame at a time in host byte order. A trailing partial frame ends
  // the loop and is dropped.
  while (in.read(reinterpret_cast<char*>(frame), sizeof(frame))) {
    left.push_back(frame[0]);
  }
  return left;
}

Span NonSilentSpan(const std::vector<int16_t>& samples, int threshold) {
  auto loud = [threshold](int16_t s) { return std::abs(s) > threshold; };
  const auto first = std::find_if(samples.begin(), samples.end(), loud);
  // All samples at or below the threshold give the empty span {0, 0}.
  if (first == samples.end()) {
    return {};
  }
  const auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
  // rend() - last is one past the last loud index. For {0, 5000, 0, 3000, 0} with threshold 1000
  // the span is {1, 4}.
  return {static_cast<size_t>(first - samples.begin()), static_cast<size_t>(samples.rend() - last)};
}

double ToneFrequency(const std::vector<int16_t>& samples, size_t begin, size_t end) {
  constexpr int kHysteresis = 200;
  int sign = 0;
  size_t crossings = 0;
  for (size_t i = begin; i < end; ++i) {
    // Samples within ±200 keep the previous sign, so noise around zero adds no crossings. The
    // starting sign 0 keeps the first decided sign from counting.
    const int next = samples[i] > kHysteresis ? 1 : samples[i] < -kHysteresis ? -1 : sign;
    if (sign != 0 && next != sign) {
      ++crossings;
    }
    sign = next;
  }
  const double seconds = static_cast<double>(end - begin) / kCaptureRate;
  // A full cycle has two sign changes. For example, 882 samples of a 1000 Hz tone last 0.02 s and
  // give about 40 crossings, so 40 / 2 / 0.02 = 1000. An empty range returns 0.
  return seconds > 0 ? crossings / 2.0 / seconds : 0;
}

int Peak(const std::vector<int16_t>& samples, size_t begin, size_t end) {
  int peak = 0;
  for (size_t i = begin; i < end; ++i) {
    // Computed in int, so -32768 gives 32768.
    peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  }
  return peak;
}

std::vector<Window> Windows(const std::vector<int16_t>& samples, size_t windowFrames) {
  std::vector<Window> windows;
  // Only whole windows are produced. A trailing remainder shorter than windowFrames is ignored.
  for (size_t at = 0; at + windowFrames <= samples.size(); at += windowFrames) {
    windows.push_back(
        {Peak(samples, at, at + windowFrames), ToneFrequency(samples, at, at + windowFrames)});
  }
  return windows;
}

}  // namespace zmplayer::testing
