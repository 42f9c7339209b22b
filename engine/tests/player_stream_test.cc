// The engine against streams that deliver late, in bursts, or fail; event order; cancellation
// and teardown; the audio driver fallback.

#include <dirent.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "engine/tests/player_fixture.h"
#include "engine/tests/test_media.h"
#include "tests/support/wait_until.h"

namespace zmplayer::testing {
namespace {

// Positions and durations from the engine are in 100-nanosecond units, so 1.5 s is kHnsPerSecond *
// 15 / 10 = 15'000'000.
constexpr int64_t kHnsPerSecond = 10'000'000;
// 882 frames at kCaptureRate (44100) last 0.02 s, which equals kWindowSeconds, so a count of
// windows times kWindowSeconds gives seconds of captured audio.
constexpr size_t kWindow = 882;  // 20 ms.
constexpr double kWindowSeconds = 0.02;
// Codec arguments handed to MakeTone for the MP3 items. The container comes from the ".mp3"
// extension.
constexpr const char* kMp3 = "-c:a libmp3lame -b:a 128k";
// Upper bound for every WaitUntil and event wait in this suite.
constexpr std::chrono::seconds kWait{10};

using PlayerStreamTest = PlayerFixture;

// With the length known, or not (the total reads 0 until the last byte has arrived).
class PlayerLateStreamTest : public PlayerFixture, public ::testing::WithParamInterface<bool> {};

// A 3 s, 1000 Hz tone is served with only its first third available, so the engine must read past
// the data and stall until more arrives.
TEST_P(PlayerLateStreamTest, LateDataWaitsWithoutBusyLoopingAndLosesNothing) {
  FileStream* stream = MakeToneStream("tone.mp3", kMp3, 3.0, 1000);
  ASSERT_NE(stream, nullptr);
  stream->SetLengthKnown(GetParam());
  // With a constant 128k bitrate, a third of the bytes holds roughly the first second of audio,
  // which is why the stall point is expected before 1.2 s.
  stream->SetAvailable(stream->size() / 3);
  ASSERT_EQ(player_->Open(stream, 1, 0), S_OK);
  ASSERT_EQ(player_->Play(), S_OK);
  // The test waits until the stream has served a read beyond its available bytes, then for the
  // engine's underrun event, before measuring the stall.
  ASSERT_TRUE(
      test_support::WaitUntil([&] { return stream->lateReads() > 0; }, kWait, "a late read"));
  ASSERT_TRUE(events_->WaitFor(kUnderrun));

  // A stall: playback holds where the data ends, and the engine keeps asking in polls, not in
  // a spin.
  int64_t stalledAt = 0;
  player_->GetPosition(&stalledAt);
  // Over one second of stall the read count must rise by more than 5 and fewer than 80. The engine
  // keeps retrying, but at a poll interval rather than in a tight loop.
  const uint32_t before = stream->readCalls();
  Sleep(std::chrono::seconds(1));
  const uint32_t during = stream->readCalls() - before;
  EXPECT_GT(during, 5u);
  EXPECT_LT(during, 80u);
  int64_t stillAt = 0;
  player_->GetPosition(&stillAt);
  // The position may not advance while no data is available.
  EXPECT_EQ(stillAt, stalledAt);
  EXPECT_LT(stalledAt, kHnsPerSecond * 12 / 10);
  EXPECT_LT(events_->LastValue(kBuffering, true), 800);

  // The rest arrives in bursts.
  std::atomic<bool> stop{false};
  // Each burst adds 1/25 of the size every 60 ms, so the missing two thirds arrive in about 17
  // bursts over about a second. `stop` ends the loop early when the wait for kStopped gives up.
  std::thread feeder([&] {
    while (!stop && stream->available() < stream->size()) {
      stream->AddAvailable(stream->size() / 25);
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
  });
  // The result is kept and the thread joined before asserting. A fatal assertion returns from the
  // test, and a still-joinable std::thread would then call std::terminate in its destructor.
  const bool stopped = events_->WaitFor(kStopped);
  stop = true;
  feeder.join();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(events_->Count(kError), 0u);
  EXPECT_EQ(events_->Count(kEnded), 1u);
  ReleasePlayer();

  // Not a sample lost: all 3 s of the tone, at its pitch, around the silence of the stall.
  const std::vector<int16_t> pcm = Capture();
  // 3 s of tone makes 150 windows. The 0.08 s tolerance allows 4 windows, for partial windows at
  // the edges of the stall.
  const std::vector<Window> windows = Windows(pcm, kWindow);
  const auto loud = std::count_if(windows.begin(), windows.end(), [](const Window& w) {
    // A half-scale tone peaks near 16384, so a peak above 8000 and a frequency within 60 Hz of
    // 1000 leaves out silent windows and windows split by the stall.
    return w.peak > 8000 && std::abs(w.frequency - 1000) < 60;
  });
  EXPECT_NEAR(loud * kWindowSeconds, 3.0, 0.08);
  // The reported duration must reach 3 s within 0.1 s even in the Unknown case, where the total is
  // learnt only from the last byte.
  EXPECT_NEAR(events_->LastValue(kDuration, true), 3 * kHnsPerSecond, kHnsPerSecond / 10);
}

INSTANTIATE_TEST_SUITE_P(Length, PlayerLateStreamTest, ::testing::Bool(), [](const auto& p) {
  return p.param ? "Known" : "Unknown";
});

// Each case opens a fresh item under its own sequence number, so events from the earlier case can
// be told apart. stopsBefore makes the wait look for a new kStopped.
TEST_F(PlayerStreamTest, StreamErrorEndsInStopped) {
  const struct {
    const char* name;
    int availableQuarters;
    bool opens;
  } kCases[] = {{"before open", 0, false}, {"while playing", 2, true}};
  int32_t sequence = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FileStream* stream = MakeToneStream(std::string("tone") + c.name + ".mp3", kMp3, 2.0, 1000);
    ASSERT_NE(stream, nullptr);
    stream->SetAvailable(stream->size() * c.availableQuarters / 4);
    const size_t stopsBefore = events_->Count(kStopped);
    ASSERT_EQ(player_->Open(stream, ++sequence, 0), S_OK);
    ASSERT_EQ(player_->Play(), S_OK);
    ASSERT_TRUE(
        test_support::WaitUntil([&] { return stream->lateReads() > 0; }, kWait, "a late read"));
    // The failure is injected while the engine is blocked in a late read.
    stream->SetFailed();
    ASSERT_TRUE(events_->WaitFor(kError, sequence));
    ASSERT_TRUE(events_->WaitFor(kStopped, stopsBefore + 1));
    EXPECT_EQ(events_->LastValue(kStopped), sequence);
    EXPECT_EQ(events_->LastValue(kError), sequence);
    EXPECT_EQ(events_->LastValue(kNotifyMessage), kNotifyStreamFailed);
    // Count(kStarted) covers both cases, so the first case must add none for the second to see
    // exactly 1.
    EXPECT_EQ(events_->Count(kStarted), c.opens ? 1u : 0u);
    EXPECT_EQ(player_->Play(), S_FALSE) << "a failed item stays closed";
    // A reference count of 1 means only the test's own reference is left.
    EXPECT_TRUE(test_support::WaitUntil([&] { return stream->refCount() == 1; }, kWait,
                                        "the stream released"));
  }
}

TEST_F(PlayerStreamTest, EventsComeInOrder) {
  FileStream* stream = MakeToneStream("tone.wav", "-c:a pcm_s16le", 2.0, 1000);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(player_->Open(stream, 42, 0), S_OK);
  ASSERT_EQ(player_->Play(), S_OK);
  ASSERT_TRUE(events_->WaitFor(kStopped));

  // StateSlots lists the state events in the order they arrived.
  std::vector<int> slots = events_->StateSlots();
  ASSERT_GE(slots.size(), 5u);
  // `at` gives the index of the first occurrence, or slots.size() when the slot never came.
  const auto at = [&](int slot) {
    return std::find(slots.begin(), slots.end(), slot) - slots.begin();
  };
  EXPECT_LT(at(kStarted), at(kOpened));
  EXPECT_LT(at(kOpened), at(kEnded));
  EXPECT_LT(at(kPlaying), at(kEnded));
  // The last two state events must be kEnded then kStopped.
  EXPECT_EQ(std::vector<int>(slots.end() - 2, slots.end()), (std::vector<int>{kEnded, kStopped}));
  // Each item-level event carries the sequence number 42 given to Open in its first value.
  for (const RecordedEvent& e : events_->Events()) {
    if (e.slot == kStarted || e.slot == kOpened || e.slot == kPlaying || e.slot == kPosition ||
        e.slot == kEnded || e.slot == kStopped || e.slot == kDuration) {
      EXPECT_EQ(e.a, 42) << "slot " << e.slot;
    }
  }
  EXPECT_NEAR(events_->LastValue(kDuration, true), 2 * kHnsPerSecond, kHnsPerSecond / 50);
  EXPECT_EQ(events_->LastValue(kAudioFormat), 44100);
  // Four or more positions a second over 2 s of playing (nominally five).
  EXPECT_GE(events_->Count(kPosition), 7u);
  // Starting at -1 lets a first position of 0 pass. Each later position may repeat the previous
  // one but never move back.
  int64_t previous = -1;
  for (const RecordedEvent& e : events_->Events()) {
    if (e.slot == kPosition) {
      EXPECT_GE(e.b, previous);
      previous = e.b;
    }
  }
  // With everything downloaded, the buffered amount covers the rest of the item.
  bool sawLargeBuffer = false;
  for (const RecordedEvent& e : events_->Events()) {
    sawLargeBuffer |= e.slot == kBuffering && e.b > 1000 && e.b < 2500 && e.a == 100;
  }
  EXPECT_TRUE(sawLargeBuffer);

  // After the end the item is still open: a Seek and Play go on from there, a Play alone
  // starts it again, Stop closes it.
  EXPECT_EQ(player_->Pause(), S_FALSE);
  // A seek to 1.5 s followed by Play reports exactly 15'000'000. Playback then runs out again,
  // making the second kEnded.
  ASSERT_EQ(player_->Seek(kHnsPerSecond * 15 / 10), S_OK);
  ASSERT_EQ(player_->Play(), S_OK);
  ASSERT_TRUE(events_->WaitFor(kSeeked));
  EXPECT_EQ(events_->LastValue(kPosition, true), kHnsPerSecond * 15 / 10);
  ASSERT_TRUE(events_->WaitFor(kEnded, 2));
  // Play alone after the end restarts from 0, which shows up as a second kSeeked with position 0.
  ASSERT_EQ(player_->Play(), S_OK);
  ASSERT_TRUE(events_->WaitFor(kSeeked, 2));
  EXPECT_EQ(events_->LastValue(kPosition, true), 0);
  // A quarter second of playback first, so that kPlaying comes right before kPaused in the final
  // sequence of states.
  ASSERT_TRUE(events_->WaitForPosition(kHnsPerSecond / 4));
  ASSERT_EQ(player_->Pause(), S_OK);
  ASSERT_EQ(player_->Stop(), S_OK);
  ASSERT_TRUE(events_->WaitFor(kClosed));
  slots = events_->StateSlots();
  EXPECT_EQ(std::vector<int>(slots.end() - 4, slots.end()),
            (std::vector<int>{kPlaying, kPaused, kStopped, kClosed}));
  // Once closed, Play, Stop and QueryMediaInfo report S_FALSE, and the info stays zeroed.
  EXPECT_EQ(player_->Play(), S_FALSE);
  EXPECT_EQ(player_->Stop(), S_FALSE);
  EngineMediaInfo info{};
  EXPECT_EQ(player_->QueryMediaInfo(&info), S_FALSE);
  EXPECT_EQ(info.duration, 0);
}

// Media info is available as soon as kOpened arrives, without Play. The duration of the 2 s FLAC
// must match within 0.01 s.
TEST_F(PlayerStreamTest, QueryMediaInfoReportsTheOpenItem) {
  FileStream* stream = MakeToneStream("tone.flac", "-c:a flac", 2.0, 1000);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(player_->Open(stream, 1, 0), S_OK);
  ASSERT_TRUE(events_->WaitFor(kOpened));
  EngineMediaInfo info{};
  ASSERT_EQ(player_->QueryMediaInfo(&info), S_OK);
  EXPECT_NEAR(info.duration, 2 * kHnsPerSecond, kHnsPerSecond / 100);
  EXPECT_EQ(info.sampleRate, 44100);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.totalBytes, stream->size());
  EXPECT_EQ(info.seekable, 1);
  EXPECT_EQ(events_->Count(kPlaying), 0u) << "Open alone does not play";
}

// Stop, a new Open and the player's destruction each cancel a read that waits for late data,
// and drop the stream.
TEST_F(PlayerStreamTest, WaitingReadsAreCancelled) {
  // Each stream holds only a fifth of its bytes, so every Play leads to a read waiting for late
  // data.
  FileStream* first = MakeToneStream("a.mp3", kMp3, 2.0, 1000);
  FileStream* second = MakeToneStream("b.mp3", kMp3, 2.0, 1000);
  FileStream* third = MakeToneStream("c.mp3", kMp3, 2.0, 1000);
  ASSERT_TRUE(first && second && third);
  for (FileStream* stream : {first, second, third}) {
    stream->SetAvailable(stream->size() / 5);
  }
  // A fatal assertion inside this void lambda returns only from the lambda, not from the test.
  const auto startWaiting = [&](FileStream* stream, int32_t seq) {
    ASSERT_EQ(player_->Open(stream, seq, 0), S_OK);
    ASSERT_EQ(player_->Play(), S_OK);
    ASSERT_TRUE(
        test_support::WaitUntil([&] { return stream->lateReads() > 0; }, kWait, "a late read"));
  };

  startWaiting(first, 1);
  ASSERT_EQ(player_->Stop(), S_OK);
  EXPECT_TRUE(test_support::WaitUntil([&] { return first->refCount() == 1; }, kWait,
                                      "the first stream released"));

  // Opening the third item while the second waits replaces the second. It is closed with its
  // sequence 2 and not stopped, so kStopped stays at the single one from the first Stop.
  startWaiting(second, 2);
  startWaiting(third, 3);
  EXPECT_TRUE(test_support::WaitUntil([&] { return second->refCount() == 1; }, kWait,
                                      "the second stream released"));
  EXPECT_EQ(events_->LastValue(kClosed), 2);
  EXPECT_EQ(events_->Count(kStopped), 1u) << "a replaced item is closed, not stopped";

  ReleasePlayer();  // Returns although the third stream is still late.
  // The player's destruction has dropped its reference to the still-waiting third stream.
  EXPECT_EQ(third->refCount(), 1u);
}

// Counts the entries of /proc/self/task, one per thread of the process, skipping "." and "..".
// Returns 0 when the directory cannot be opened.
int CountThreads() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      count += entry->d_name[0] != '.';
    }
    closedir(dir);
  }
  return count;
}

// The fixture's player is released first, so the baseline thread count excludes it. Playback must
// add threads, and release must bring the count back exactly.
TEST_F(PlayerStreamTest, ReleaseJoinsEveryThreadSoTheLibraryCanBeUnloaded) {
  ReleasePlayer();
  const int threadsBefore = CountThreads();
  CreatePlayer();
  FileStream* stream = MakeToneStream("tone.mp3", kMp3, 2.0, 1000);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(player_->Open(stream, 1, 0), S_OK);
  ASSERT_EQ(player_->Play(), S_OK);
  ASSERT_TRUE(events_->WaitForPosition(kHnsPerSecond / 4));
  EXPECT_GT(CountThreads(), threadsBefore);
  ReleasePlayer();
  EXPECT_EQ(CountThreads(), threadsBefore);
  EXPECT_EQ(stream->refCount(), 1u);

  // dlopen with RTLD_NOLOAD returns null only when the library is no longer loaded, so a leftover
  // thread or reference that kept it mapped would fail this check.
  ASSERT_EQ(dlclose(library_), 0);
  library_ = nullptr;
  EXPECT_EQ(dlopen(ZMPLAYER_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr)
      << "the library stayed loaded";
}

// SDL is forced onto the pulseaudio driver with a server socket path that does not exist, so
// opening the sound device fails. The 0.5 s item must still end, and the engine must report the
// dummy output.
TEST_F(PlayerStreamTest, FallsBackToTheDummyDriverWithoutASoundServer) {
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  setenv("PULSE_SERVER", "unix:/nonexistent/zmplayer-test", 1);
  FileStream* stream = MakeToneStream("tone.wav", "-c:a pcm_s16le", 0.5, 1000);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(player_->Open(stream, 1, 0), S_OK);
  ASSERT_EQ(player_->Play(), S_OK);
  ASSERT_TRUE(events_->WaitFor(kStopped));
  EXPECT_EQ(events_->Count(kEnded), 1u);
  EXPECT_EQ(events_->LastValue(kNotifyAudioOutput), kAudioOutputDummy);
}

}  // namespace
}  // namespace zmplayer::testing
