/*
 * Writes a sine tone file. MakeTone checks the duration and frequency, looks up the format's row
 * in a fixed table and builds a command line. With ffmpeg it uses a lavfi sine source, a volume
 * filter, the codec, the bitrate and the muxer. When ffmpeg is not found it uses sox instead, for
 * wav, flac and ogg only. The command runs through RunCommand with a 120 s limit, and each failure
 * is reported through the optional error string.
 */
#include "tests/support/tone.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "tests/support/paths.h"
#include "tests/support/process.h"

namespace test_support {

namespace {

// One row per format: the codec and muxer names passed to ffmpeg, the bitrate, and a sample rate
// that overrides the asked one when nonzero.
struct Encoding {
  const char* format;
  const char* codec;
  const char* muxer;
  const char* bitrate;  // nullptr for lossless
  int forcedRate;       // 0 = as asked
};

// Only "opus" forces a rate, 48000, whatever ToneOptions asks.
constexpr Encoding kEncodings[] = {
    {"wav", "pcm_s16le", "wav", nullptr, 0},  {"flac", "flac", "flac", nullptr, 0},
    {"mp3", "libmp3lame", "mp3", "128k", 0},  {"ogg", "libvorbis", "ogg", "128k", 0},
    {"opus", "libopus", "ogg", "96k", 48000}, {"m4a", "aac", "ipod", "128k", 0},
    {"aac", "aac", "adts", "128k", 0},        {"wma", "wmav2", "asf", "128k", 0},
};

// %.6g keeps numbers short, without to_string's trailing zeros: 440 becomes "440" and 0.5 becomes
// "0.5".
std::string Number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%.6g", value);
  return buffer;
}

bool Fail(std::string* error, const std::string& text) {
  if (error != nullptr) {
    *error = text;
  }
  return false;
}

}  // namespace

bool MakeTone(const std::filesystem::path& path,
              const std::string& format,
              double seconds,
              double freqHz,
              const ToneOptions& options,
              std::string* error) {
  // The comparisons are written negated so that NaN also fails them.
  if (!(seconds > 0 && seconds <= 600) || !(freqHz > 0)) {
    return Fail(error, "MakeTone: seconds must be in (0, 600] and freqHz > 0");
  }
  const Encoding* encoding = nullptr;
  for (const Encoding& e : kEncodings) {
    if (format == e.format) {
      encoding = &e;
    }
  }
  if (encoding == nullptr) {
    return Fail(error, "MakeTone: unknown format '" + format + "'");
  }
  // The ffmpeg arguments and the sox arguments both use this rate.
  const int rate = encoding->forcedRate != 0 ? encoding->forcedRate : options.sampleRate;
  std::vector<std::string> argv;
  if (auto ffmpeg = FindExecutable("ffmpeg")) {
    argv = {ffmpeg->string(),
            "-nostdin",
            "-hide_banner",
            "-loglevel",
            "error",
            "-y",
            "-f",
            "lavfi",
            "-i",
            "sine=frequency=" + Number(freqHz) + ":sample_rate=" + std::to_string(rate) +
                ":duration=" + Number(seconds),
            "-af",
            "volume=" + Number(options.volume * 8.0),  // lavfi's sine peaks at 1/8
            "-ac",
            std::to_string(options.channels),
            "-ar",
            std::to_string(rate),
            "-c:a",
            encoding->codec};
    if (encoding->bitrate != nullptr) {
      argv.insert(argv.end(), {"-b:a", encoding->bitrate});
    }
    // -map_metadata -1 drops metadata from the output, and -f names the muxer instead of letting
    // ffmpeg infer it from the file extension.
    argv.insert(argv.end(), {"-map_metadata", "-1", "-f", encoding->muxer, path.string()});
  } else if (auto sox = FindExecutable("sox");
             sox && (format == "wav" || format == "flac" || format == "ogg")) {
    // sox writes 16-bit samples. The format name is passed as its file type, which works because
    // the three allowed names are accepted as types by sox.
    argv = {sox->string(),
            "-n",
            "-r",
            std::to_string(rate),
            "-c",
            std::to_string(options.channels),
            "-b",
            "16",
            "-t",
            format,
            path.string(),
            "synth",
            Number(seconds),
            "sine",
            Number(freqHz),
            "vol",
            Number(options.volume)};
  } else {
    // Reached when ffmpeg is missing and either sox is missing or the format is not one it is used
    // for here.
    return Fail(error, "MakeTone: neither ffmpeg nor (for " + format +
                           ") sox is installed; run scripts/install-deps.sh");
  }
  RunResult r = RunCommand(argv, std::chrono::seconds(120));
  if (!r.Success()) {
    return Fail(error, "MakeTone: " + argv[0] + " failed (" +
                           (r.timedOut ? std::string("timed out") : r.status.ToString()) +
                           "): " + r.err);
  }
  return true;
}

}  // namespace test_support
