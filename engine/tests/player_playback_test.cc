// Plays generated tones through the real engine library and checks the PCM SDL's disk driver
// captured: length and pitch per format, pause, seek, volume and mute.

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "engine/tests/player_fixture.h"
#include "engine/tests/test_media.h"

namespace zmplayer::testing {
namespace {

// Positions, durations and seeks are in 100 ns units, so one second is 10 million.
constexpr int64_t kHnsPerSecond = 10'000'000;
// 882 samples at 44.1 kHz is 0.02 s; kWindowSeconds turns window counts into seconds.
constexpr size_t kWindow = 882;  // 20 ms.
constexpr double kWindowSeconds = 0.02;

// One encoding under test: the generated file name, the ffmpeg codec arguments that make it, and
// its sample rate.
struct Format {
  const char* name;
  const char* file;
  const char* codecArgs;
  int sampleRate;
  // How far the heard length may be off; gapless formats are exact. WMA has no priming
  // information and FFmpeg itself decodes 27 ms less than was encoded.
  double lengthTolerance;
};

// Lets gtest print a parameter by its name in failure messages.
void PrintTo(const Format& format, std::ostream* out) {
  *out << format.name;
}

// One PlayerFormatTest instance per entry; Ogg Vorbis and Opus are made at 48 kHz, the rest at
// 44.1 kHz.
const Format kFormats[] = {
    {"Mp3", "tone.mp3", "-c:a libmp3lame -b:a 128k", 44100, 0.005},
    {"AacM4a", "tone.m4a", "-c:a aac -b:a 128k", 44100, 0.005},
    {"Flac", "tone.flac", "-c:a flac", 44100, 0.005},
    {"OggVorbis", "tone.ogg", "-c:a libvorbis -q:a 5", 48000, 0.005},
    {"Opus", "tone.opus", "-c:a libopus -b:a 96k", 48000, 0.005},
    {"Wav", "tone.wav", "-c:a pcm_s16le", 44100, 0.005},
    {"Wma", "tone.wma", "-c:a wmav2 -b:a 128k", 44100, 0.04},
};

class PlayerFormatTest : public PlayerFixture, public ::testing::WithParamInterface<Format> {};

// A 1 s 1000 Hz tone must play through to Stopped with no error, report sequence number 7 back,
// and be heard for 1 s at 1000 Hz.
TEST_P(PlayerFormatTest, DecodesToneToExpectedLengthAndPitch) {
  const Format& format = GetParam();
  FileStream* stream =
      MakeToneStream(format.file, format.codecArgs, 1.0, 1000, 0, format.sampleRate);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(player_->Open(stream, 7, 0), S_OK);
  ASSERT_EQ(player_->Play(), S_OK);
  ASSERT_TRUE(events_->WaitFor(kStopped));
  EXPECT_EQ(events_->Count(kError), 0u);
  // As the container tells it, encoder delay and padding included.
  EXPECT_NEAR(events_->LastValue(kDuration, true), kHnsPerSecond, kHnsPerSecond / 10);
  // `a` of Stopped is the sequence number passed to Open; the duration above may be off by 0.1 s,
  // i.e. 1,000,000 units.
  EXPECT_EQ(events_->LastValue(kStopped), 7);
  // Released before the capture is read, so nothing more is written to it.
  ReleasePlayer();

  const std::vector<int16_t> pcm = Capture();
  // Length and pitch are measured only over the span with sound, so device silence at either end
  // does not count.
  const Span span = NonSilentSpan(pcm);
  EXPECT_NEAR(span.Seconds(), 1.0, format.lengthTolerance);
  EXPECT_NEAR(ToneFrequency(pcm, span.begin, span.end), 1000, 10);
  // 16384 is half of the 16-bit full scale; the band of 1200 allows for codec loss.
  EXPECT_NEAR(Peak(pcm, span.begin, span.end), 16384, 1200);
}

// Names each instance after its format, e.g.
// Formats/PlayerFormatTest.DecodesToneToExpectedLengthAndPitch/Mp3.
INSTANTIATE_TEST_SUITE_P(Formats,
                         PlayerFormatTest,
                         ::testing::ValuesIn(kFormats),
                         [](const auto& p) { return std::string(p.param.name); });

using PlayerPlaybackTest = PlayerFixture;

// Pauses a 2 s WAV tone after 0.5 s, checks that the position and its reports stay put while
// paused, then resumes to the end.
TEST_F(PlayerPlaybackTest, PauseHoldsThePosition) {
  FileStream* stream = MakeToneStream("tone.wav", "-c:a pcm_s16le", 2.0, 1000);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(player_->Open(stream, 1, 0), S_OK);
  ASSERT_EQ(player_->Play(), S_OK);
  ASSERT_TRUE(events_->WaitForPosition(kHnsPerSecond / 2));
  ASSERT_EQ(player_->Pause(), S_OK);
  ASSERT_TRUE(events_->WaitFor(kPaused));
  Sleep(std::chrono::milliseconds(150));  // Lets the device take the pause.

  int64_t before = 0;
  ASSERT_EQ(player_->GetPosition(&before), S_OK);
  const size_t reports = events_->Count(kPosition);
  Sleep(std::chrono::milliseconds(600));
  int64_t after = 0;
  ASSERT_EQ(player_->GetPosition(&after), S_OK);
  EXPECT_EQ(after, before);
  // Taken after the 150 ms settle, so only reports during the 600 ms wait count.
  EXPECT_EQ(events_->Count(kPosition), reports) << "positions reported while paused";

  ASSERT_EQ(player_->Play(), S_OK);
  ASSERT_TRUE(events_->WaitFor(kStopped));
  // The final report must be 2 s, within 50 ms.
  EXPECT_NEAR(events_->LastValue(kPosition, true), 2 * kHnsPerSecond, kHnsPerSecond / 20);
  ReleasePlayer();

  // All of the tone was heard, around a silent gap of at least the pause.
  const std::vector<Window> windows = Windows(Capture(), kWindow);
  // 8000 is about half the tone's peak of 16384, so only windows carrying the tone count as loud.
  const auto loud = [](const Window& w) { return w.peak > 8000; };
  // Loud windows must add up to the 2 s tone within 0.06 s, i.e. about 97 to 103 windows of 0.02
  // s.
  EXPECT_NEAR(std::count_if(windows.begin(), windows.end(), loud) * kWindowSeconds, 2.0, 0.06);
  const auto first = std::find_if(windows.begin(), windows.end(), loud);
  // base() of the reverse iterator points one past the last loud window, so [first, last) spans
  // every window from the first loud one to the last.
  const auto last = std::find_if(windows.rbegin(), windows.rend(), loud).base();
  const auto quiet = std::count_if(first, last, [](const Window& w) { return w.peak == 0; });
  // At least 30 fully silent windows (0.6 s) between them, matching the 600 ms wait while paused.
  EXPECT_GE(quiet * kWindowSeconds, 0.6);
}

class PlayerSeekTest : public PlayerFixture, public ::testing::WithParamInterface<Format> {};

// The tone is 440 Hz for 1.5 s, then 1760 Hz for 1.5 s; a seek to 2.0 s must leave exactly
// 1.0 s of the high tone.
TEST_P(PlayerSeekTest, SeekLandsWhereAsked) {
  const Format& format = GetParam();
  FileStream* stream = MakeToneStream(format.file, format.codecArgs, 3.0, 440, 1760);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(player_->Open(stream, 1, 0), S_OK);
  ASSERT_EQ(player_->Play(), S_OK);
  ASSERT_TRUE(events_->WaitForPosition(kHnsPerSecond / 5));
  // Issued after at least 0.2 s of play, so some of the low tone is heard first.
  ASSERT_EQ(player_->Seek(2 * kHnsPerSecond), S_OK);
  int64_t position = 0;
  // Read straight after Seek, before Seeked arrives.
  player_->GetPosition(&position);
  EXPECT_GE(position, 2 * kHnsPerSecond) << "the target at once, not the old place";
  ASSERT_TRUE(events_->WaitFor(kSeeked));
  player_->GetPosition(&position);
  EXPECT_GE(position, 2 * kHnsPerSecond);
  ASSERT_TRUE(events_->WaitFor(kStopped));
  EXPECT_NEAR(events_->LastValue(kPosition, true), 3 * kHnsPerSecond, kHnsPerSecond / 20);
  ReleasePlayer();

  const std::vector<Window> windows = Windows(Capture(), kWindow);
  const auto high = std::count_if(windows.begin(), windows.end(), [](const Window& w) {
    return w.peak > 8000 && std::abs(w.frequency - 1760) < 120;
  });
  const auto low = std::count_if(windows.begin(), windows.end(), [](const Window& w) {
    return w.peak > 8000 && std::abs(w.frequency - 440) < 120;
  });
  EXPECT_NEAR(high * kWindowSeconds, 1.0, 0.06);
  // The low tone must appear (more than 5 windows, 0.1 s) but stay under 1.4 s of its 1.5 s, which
  // shows the seek skipped part of it.
  EXPECT_GT(low, 5);
  EXPECT_LT(low * kWindowSeconds, 1.4);
}

// Seeks are checked only for the first three formats: Mp3, AacM4a and Flac.
INSTANTIATE_TEST_SUITE_P(Formats,
                         PlayerSeekTest,
                         ::testing::Values(kFormats[0], kFormats[1], kFormats[2]),
                         [](const auto& p) { return std::string(p.param.name); });

// Plays a 3.5 s tone at full volume, then at 50, then muted, then unmuted, and checks that the
// capture holds windows at full, half and zero level.
TEST_F(PlayerPlaybackTest, VolumeAndMuteScaleTheSamples) {
  FileStream* stream = MakeToneStream("tone.wav", "-c:a pcm_s16le", 3.5, 1000);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(player_->GetVolume(), 100);
  // Each setting holds for at least `seconds` of played audio.
  const auto playFor = [&](double seconds) {
    int64_t now = 0;
    player_->GetPosition(&now);
    // Settings are timed by reported positions, counted from the player's current position, rather
    // than by wall time.
    return events_->WaitForPosition(now + static_cast<int64_t>(seconds * kHnsPerSecond));
  };
  ASSERT_EQ(player_->Open(stream, 1, 0), S_OK);
  ASSERT_EQ(player_->Play(), S_OK);
  ASSERT_TRUE(events_->WaitFor(kOpened));
  ASSERT_TRUE(playFor(0.4));
  ASSERT_EQ(player_->SetVolume(50), S_OK);
  EXPECT_EQ(player_->GetVolume(), 50);
  ASSERT_TRUE(playFor(0.6));
  ASSERT_EQ(player_->SetMute(1), S_OK);
  ASSERT_TRUE(playFor(0.6));
  ASSERT_EQ(player_->SetMute(0), S_OK);
  ASSERT_TRUE(events_->WaitFor(kStopped));
  EXPECT_EQ(events_->LastValue(kVolume), 50);
  // Two mute events, the last one reporting 0.
  EXPECT_EQ(events_->Count(kMute), 2u);
  EXPECT_EQ(events_->LastValue(kMute), 0);

  // Out-of-range volumes clamp to 0..100: 250 gives 100, -3 gives 0, and 37 stays 37.
  const struct {
    int32_t requested;
    int32_t expected;
  } kClamps[] = {{250, 100}, {-3, 0}, {37, 37}};
  for (const auto& c : kClamps) {
    player_->SetVolume(c.requested);
    EXPECT_EQ(player_->GetVolume(), c.expected);
  }
  ReleasePlayer();

  const std::vector<Window> windows = Windows(Capture(), kWindow);
  const auto near = [&](int peak) {
    // A window matches a level when its peak is within 4 % of it: 655 around full, 327 around
    // half.
    return std::count_if(windows.begin(), windows.end(),
                         [peak](const Window& w) { return std::abs(w.peak - peak) < peak / 25; });
  };
  const int full = 16384;
  // At least 0.2 s heard at full volume and 0.5 s at half, out of the 0.4 s and 0.6 s waited.
  EXPECT_GE(near(full), 10);
  EXPECT_GE(near(full / 2), 25);
  // 4000 is below the half-volume peak of 8192, so first and last bound both the full and the half
  // sections.
  const auto first =
      std::find_if(windows.begin(), windows.end(), [](const Window& w) { return w.peak > 4000; });
  const auto last = std::find_if(windows.rbegin(), windows.rend(), [](const Window& w) {
                      return w.peak > 4000;
                    }).base();
  const auto muted = std::count_if(first, last, [](const Window& w) { return w.peak == 0; });
  // At least 25 silent windows (0.5 s) out of the 0.6 s muted.
  EXPECT_GE(muted * kWindowSeconds, 0.5);
  // Every window between first and last is either full, half or muted (or a transition).
  const auto other = std::count_if(first, last, [full](const Window& w) {
    // Here half volume uses a tighter band, full/50 = 327, than the full/25 band used for full
    // volume.
    return w.peak != 0 && std::abs(w.peak - full) >= full / 25 &&
           std::abs(w.peak - full / 2) >= full / 50;
  });
  EXPECT_LE(other, 3);
}

}  // namespace
}  // namespace zmplayer::testing
