/*
 * Tests for DLNAPlayer and its event sink. They check that each engine event reaches the matching
 * listener slot and moves the play state, and that the sink's three interfaces share one reference
 * count. They also check that events arriving after the player is destroyed are dropped, and that
 * volume is clamped and reported. Volume and mute set before an engine exists must reach it,
 * engine references must be released on every swap, and swaps must stay sound while other threads
 * send events and call the engine.
 */
#include "dlna_playback_control/dlna_player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dlna_playback_control/dlna_player_event_sink.h"
#include "dlna_playback_control/fake_media_player.h"

namespace dlna {
namespace {

// Records each listener slot it gets as "slot:args".
class RecordingListener : public DLNAPlayerListener {
 public:
  // Each entry is the slot number, a colon, then every argument followed by a comma:
  // OnCacheProgress(40, 900) records "9:40,900," and OnUnderrun records "14:". No override records
  // under 18 or 19.
  std::vector<std::string> events;

  void OnStarted(int32_t s) override { Add(1, s); }
  void OnOpened(int32_t s) override { Add(2, s); }
  void OnPaused(int32_t s) override { Add(3, s); }
  void OnPlaying(int32_t s) override { Add(4, s); }
  void OnStopped(int32_t s) override { Add(5, s); }
  void OnPlayEnded(int32_t s) override { Add(6, s); }
  void OnSeeked(int32_t s) override { Add(7, s); }
  void OnPlayError(int32_t s) override { Add(8, s); }
  void OnCacheProgress(int32_t p, int32_t v) override { Add(9, p, v); }
  void OnDownloadProgress(int32_t p) override { Add(10, p); }
  void OnPositionUpdate(int32_t s, base::MediaTime t) override { Add(11, s, t); }
  void OnDurationUpdate(int32_t s, base::MediaTime t) override { Add(12, s, t); }
  void OnAudioFormat(int32_t a, int32_t b, int32_t c) override { Add(13, a, b, c); }
  void OnUnderrun() override { Add(14); }
  void OnClosed(int32_t s) override { Add(15, s); }
  void OnVolumeChanged(int32_t v) override { Add(16, v); }
  void OnMuteChanged(int32_t m) override { Add(17, m); }
  void OnEngineMessage(int32_t c, int32_t v) override { Add(20, c, v); }
  void OnQueueStatus(int32_t a, int32_t b, int32_t c, int32_t d) override { Add(21, a, b, c, d); }
  void OnAudioOutput(int32_t k) override { Add(22, k); }
  void OnNotifyReserved(int32_t v) override { Add(23, v); }

 private:
  template <class... Args>
  void Add(int slot, Args... args) {
    std::string text = std::to_string(slot) + ":";
    ((text += std::to_string(args) + ","), ...);
    events.push_back(text);
  }
};

// The cases run in table order on one player, so each expected state follows from the ones before.
// Started and opened leave the initial kStopped. After "6 playing", the events that don't play,
// pause or stop keep kPlaying until "7 stopped".
TEST(DLNAPlayerTest, SinkForwardsEngineEventsToListenerSlots) {
  DLNAPlayer player;
  RecordingListener listener;
  player.SetListener(&listener);
  DLNAPlayerEventSink* sink = player.sink();

  const struct {
    const char* event;
    std::function<void()> fire;
    // The "" cases expect the listener to get nothing at all.
    std::string expected;  // "" = not forwarded
    PlayState stateAfter;
  } kCases[] = {
      {"3 started", [&] { sink->OnStarted(7); }, "1:7,", PlayState::kStopped},
      {"4 opened", [&] { sink->OnOpened(7); }, "2:7,", PlayState::kStopped},
      {"6 playing", [&] { sink->OnPlaying(7); }, "4:7,", PlayState::kPlaying},
      {"5 paused", [&] { sink->OnPaused(7); }, "3:7,", PlayState::kPaused},
      {"6 resumed", [&] { sink->OnPlaying(7); }, "4:7,", PlayState::kPlaying},
      {"8 ended", [&] { sink->OnEnded(7); }, "6:7,", PlayState::kPlaying},
      {"9 seeked", [&] { sink->OnSeeked(7); }, "7:7,", PlayState::kPlaying},
      {"10 error", [&] { sink->OnError(7); }, "8:7,", PlayState::kPlaying},
      {"11 buffering", [&] { sink->OnBuffering(40, 900); }, "9:40,900,", PlayState::kPlaying},
      {"12 download", [&] { sink->OnDownloadProgress(55); }, "10:55,", PlayState::kPlaying},
      {"13 position", [&] { sink->OnPosition(7, 12'345'678); }, "11:7,12345678,",
       PlayState::kPlaying},
      {"14 duration", [&] { sink->OnDuration(7, 99); }, "12:7,99,", PlayState::kPlaying},
      {"15 format", [&] { sink->OnAudioFormat(44100, 2, 128); }, "13:44100,2,128,",
       PlayState::kPlaying},
      {"16 underrun", [&] { sink->OnUnderrun(); }, "14:", PlayState::kPlaying},
      {"17 closed", [&] { sink->OnClosed(7); }, "15:7,", PlayState::kPlaying},
      {"18 ignored", [&] { sink->Reserved18(1, 2, 3); }, "", PlayState::kPlaying},
      {"19 ignored", [&] { sink->Reserved19(1, 2, 3); }, "", PlayState::kPlaying},
      {"20 volume", [&] { sink->OnVolumeChanged(30); }, "16:30,", PlayState::kPlaying},
      {"21 mute", [&] { sink->OnMuteChanged(1); }, "17:1,", PlayState::kPlaying},
      {"22 volume state", [&] { sink->OnVolumeState(45, 1); }, "16:45,", PlayState::kPlaying},
      {"notify 3", [&] { sink->OnEngineMessage(2, -5); }, "20:2,-5,", PlayState::kPlaying},
      {"notify 4", [&] { sink->OnQueueStatus(1, 2, 3, 4); }, "21:1,2,3,4,", PlayState::kPlaying},
      {"notify 5", [&] { sink->OnAudioOutput(1); }, "22:1,", PlayState::kPlaying},
      {"notify 6", [&] { sink->Reserved6(9); }, "23:9,", PlayState::kPlaying},
      {"7 stopped", [&] { sink->OnStopped(7); }, "5:7,", PlayState::kStopped},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.event);
    // Clearing per case means a case sees only what its own fire produced, and exactly one record
    // or none.
    listener.events.clear();
    c.fire();
    EXPECT_EQ(listener.events,
              c.expected.empty() ? std::vector<std::string>{} : std::vector{c.expected});
    EXPECT_EQ(player.state(), c.stateAfter);
  }
  // Only "13 position" carried 12'345'678, and no later case sent a position, so the player must
  // keep the last one it saw.
  EXPECT_EQ(player.lastPosition(), 12'345'678);
  EXPECT_EQ(sink->GetHostFlags(), 0);

  // Without a listener the state still follows, nothing is forwarded.
  player.SetListener(nullptr);
  listener.events.clear();
  // OnPlaying still moves the state from kStopped (left by the last table case) to kPlaying.
  sink->OnPlaying(8);
  EXPECT_EQ(player.state(), PlayState::kPlaying);
  EXPECT_TRUE(listener.events.empty());
}

TEST(DLNAPlayerTest, SinkSharesOneCountAndAnswersOnlyIUnknown) {
  DLNAPlayer player;
  DLNAPlayerEventSink* sink = player.sink();
  // Starts non-null so the test can see that a refused query clears the out pointer.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(sink->AsEvents()->QueryInterface(kIidIMediaPlayer, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // A null out pointer is refused before the interface id is looked at.
  EXPECT_EQ(sink->AsHost()->QueryInterface(kIidIUnknown, nullptr), E_POINTER);
  ASSERT_EQ(sink->AsNotify()->QueryInterface(kIidIUnknown, &out), S_OK);
  // IUnknown from any of the sink's interfaces yields the events pointer, one identity for all
  // three.
  EXPECT_EQ(out, static_cast<void*>(sink->AsEvents()));
  // The player's reference + the one QueryInterface added, whichever interface counts.
  EXPECT_EQ(sink->AsHost()->AddRef(), 3u);
  EXPECT_EQ(sink->AsNotify()->Release(), 2u);
  EXPECT_EQ(sink->AsEvents()->Release(), 1u);
}

TEST(DLNAPlayerTest, LateEventsAfterThePlayerIsGoneAreDropped) {
  RecordingListener listener;
  DLNAPlayerEventSink* sink;
  {
    DLNAPlayer player;
    player.SetListener(&listener);
    sink = player.sink();
    // This extra reference keeps the sink alive after the player's scope ends.
    sink->AddRef();  // As the engine would.
  }
  sink->OnPaused(1);
  sink->OnPosition(1, 5);
  EXPECT_TRUE(listener.events.empty());
  // 0 means the sink held no other reference once the player was gone.
  EXPECT_EQ(sink->Release(), 0u);
}

TEST(DLNAPlayerTest, VolumeIsClampedAndReportedEngineSwapsRelease) {
  FakeMediaPlayer engine;
  engine.duration = 1'230'000'000;
  RecordingListener listener;
  {
    DLNAPlayer player;
    player.SetListener(&listener);
    // With no engine set, the placeholder's QueryMediaInfo leaves the duration at 0.
    EXPECT_EQ(player.GetDuration(), 0);  // The placeholder knows nothing.
    player.SetEngine(&engine);
    EXPECT_EQ(engine.refs(), 1u);
    // SetEngine itself pushes the current volume and mute to the engine (see the next test), so
    // those calls are cleared first.
    engine.ClearCalls();

    player.SetVolume(250);
    player.SetVolume(-3);
    player.SetVolume(35);
    player.SetMute(1);
    player.Stop();
    // 250 is clamped to 100 and -3 to 0. The listener sees the clamped values as slot 16, and Stop
    // produces no listener event.
    EXPECT_EQ(engine.calls(), (std::vector<std::string>{"SetVolume(100)", "SetVolume(0)",
                                                        "SetVolume(35)", "SetMute(1)", "Stop"}));
    EXPECT_EQ(listener.events, (std::vector<std::string>{"16:100,", "16:0,", "16:35,", "17:1,"}));
    EXPECT_EQ(player.GetDuration(), 1'230'000'000);
    EXPECT_FALSE(player.flag());

    player.SetEngine(nullptr);  // Back to a placeholder; the engine is released.
    // SetEngine took exactly one reference and dropping the engine gave it back.
    EXPECT_EQ(engine.refs(), 0u);
    EXPECT_EQ(player.GetDuration(), 0);
    EXPECT_EQ(player.engine()->Reserved18(), E_FAIL);
  }
}

// The engine loads at the first play: what was set before holds for it, and for the renderer's
// GetVolume meanwhile.
TEST(DLNAPlayerTest, VolumeAndMuteSetBeforeTheEngineLoadsReachIt) {
  FakeMediaPlayer engine;
  DLNAPlayer player;
  // The player reports 100 before anything is set.
  EXPECT_EQ(player.volume(), 100);
  player.SetVolume(30);
  player.SetMute(1);
  EXPECT_EQ(player.volume(), 30);
  EXPECT_EQ(player.mute(), 1);
  player.SetEngine(&engine);
  // Volume is replayed before mute, and only once each.
  EXPECT_EQ(engine.calls(), (std::vector<std::string>{"SetVolume(30)", "SetMute(1)"}));
  player.SetEngine(nullptr);
}

TEST(DLNAPlayerTest, EngineSwapsAndListenerChangesWhileEventsAndCallsRun) {
  FakeMediaPlayer first;
  FakeMediaPlayer second;
  DLNAPlayer player;
  std::atomic<bool> done{false};
  auto listener = std::make_unique<RecordingListener>();
  player.SetListener(listener.get());
  std::thread engineEvents([&] {
    // Keeps sending sink events until after the listener has been destroyed, so the detach happens
    // while events are in flight.
    for (int i = 0; !done; ++i) {
      player.sink()->OnPosition(0, i);
      player.sink()->OnPlaying(0);
    }
  });
  std::thread caller([&] {
    for (int i = 0; !done; ++i) {
      player.engine()->Play();
      player.GetDuration();
    }
  });
  for (int i = 0; i < 300; ++i) {
    // Cycles first, second, none 300 times; every swap must release the engine it replaces.
    player.SetEngine(i % 3 == 0 ? &first : i % 3 == 1 ? &second : nullptr);
  }
  // Once SetListener() returns, the old listener is out of reach and may go.
  player.SetListener(nullptr);
  listener.reset();
  done = true;
  engineEvents.join();
  caller.join();
  player.SetEngine(nullptr);
  // Zero on both fakes means no swap or concurrent engine() call left a reference behind.
  EXPECT_EQ(first.refs(), 0u);
  EXPECT_EQ(second.refs(), 0u);
}

}  // namespace
}  // namespace dlna
