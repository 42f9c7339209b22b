// A soak of the playback stack, shared by the soak benchmark (bench/soak) and its short version
// among the playback tests: many generated items, each a tone of its own pitch and length in one
// of several formats, pushed one after the other to the playback runner with what a phone sends
// (SetAVTransportURI, Play, Seek, Pause, Play, Stop). Some items are left to end on their own;
// every so often a stop is followed by the automatic disconnect, after which the restarted
// renderer is found again. A GENA subscription to AVTransport and RenderingControl is kept and
// renewed. At regular points the runner's resident memory, open descriptors and threads are read.
//
// The media is generated into the fixture's folder, served from memory (each item's route is
// dropped once it played) and the runner's media cache is capped at a few MB, so the disk stays
// small however long the run.
#ifndef TESTS_PLAYBACK_PLAYBACK_SOAK_H_
#define TESTS_PLAYBACK_PLAYBACK_SOAK_H_

#include <functional>
#include <string>
#include <vector>

#include "tests/playback/playback_fixture.h"
#include "tests/support/process.h"
#include "tests/support/upnp_control_point.h"

namespace playback_test {

struct SoakOptions {
  int pushes = 1000;
  // The runner's usage is read after every `sampleEvery` pushes; the one read after `warmUp`
  // pushes is the reference later ones are compared with.
  int sampleEvery = 100;
  int warmUp = 100;
  // Every `endEvery`-th item plays to its end (no Seek, Pause or Stop).
  int endEvery = 5;
  // Every `disconnectEvery`-th item is stopped and the automatic disconnect awaited; the renderer
  // restarts and is discovered and subscribed to again. Samples are best taken at such pushes.
  int disconnectEvery = 10;
  // The subscriptions are renewed (SUBSCRIBE with their SID) every `renewEvery` pushes.
  int renewEvery = 5;
  // The runner's delay from a stop to the automatic disconnect. The next item follows a stop
  // within milliseconds, well inside it.
  int disconnectDelayMs = 1000;
  std::vector<std::string> formats = {"mp3", "flac", "wav", "ogg", "m4a"};
};

struct SoakSample {
  int pushes = 0;
  test_support::ProcessUsage usage;
  size_t events = 0;  // GENA events received since the previous sample.
};

struct SoakResult {
  int pushed = 0;
  // Items whose transport reached PLAYING after Play, that the media server was asked for and
  // that the engine opened (the window showed their title).
  int played = 0;
  int renewed = 0;      // Renewals answered 200.
  int disconnects = 0;  // Automatic disconnects seen (the renderer restarted).
  // Seek, Pause, Play, Stop or an item's end that failed or whose state did not follow.
  int stepFailures = 0;
  std::vector<std::string> failures;  // The first failures, described.
  std::vector<SoakSample> samples;
  // The sample after SoakOptions::warmUp pushes and the last one (null when not taken).
  const SoakSample* WarmUp(const SoakOptions& options) const;
  const SoakSample* Last() const { return samples.empty() ? nullptr : &samples.back(); }
};

class PlaybackSoak : public PlaybackFixture {
 protected:
  // Brings up the namespaces and the media server, starts the runner with a small media cache and
  // the given disconnect delay, and subscribes. Fatal failures on error.
  void StartSoak(const SoakOptions& options);
  // Runs the pushes; `onSample` hears each sample as it is taken.
  SoakResult RunSoak(const SoakOptions& options,
                     const std::function<void(const SoakSample&)>& onSample = nullptr);

 private:
  struct Item {
    std::string path;
    std::string title;
    std::string metadata;
    double seconds = 0;
  };
  // The generated tone of push `index` (1-based), served at its own path.
  bool MakeItem(int index, const SoakOptions& options, Item* item);
  // Plays `item` with the actions of push `index`, calling `meanwhile` once while it plays or is
  // paused; false when it never reached PLAYING (then `meanwhile` may not have been called).
  bool PlayItem(int index,
                const Item& item,
                const SoakOptions& options,
                const std::function<void()>& meanwhile,
                SoakResult* result);
  bool WaitForState(const std::string& state, Millis timeout);
  // Finds the (restarted) renderer again and subscribes afresh.
  bool Reconnect();
  bool SubscribeAll();
  // The runner's usage, read repeatedly for up to `window`: the fewest descriptors and threads
  // seen (threads of the last item may still be ending), done early once both are at most
  // those of `atMost`.
  test_support::ProcessUsage SettledUsage(const test_support::ProcessUsage* atMost, Millis window);
  void Fail(SoakResult* result, const std::string& what);

  test_support::EventSink sink_;
  std::string avtSid_;
  std::string rcsSid_;
};

}  // namespace playback_test

#endif  // TESTS_PLAYBACK_PLAYBACK_SOAK_H_
