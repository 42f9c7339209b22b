/*
 * Drives the soak. StartSoak caps the runner's media cache, starts the runner with the chosen
 * disconnect delay and subscribes the event sink to AVTransport and RenderingControl, so it must
 * run before RunSoak. RunSoak loops over the pushes: it generates each item while the one before
 * plays, hands it to PlayItem, then answers its route with 404, renews subscriptions and samples
 * the runner's usage at set intervals. By push index, PlayItem lets an item end on its own, runs
 * Seek, Pause, Play and Stop, or after Stop also awaits the automatic disconnect and reconnects.
 * Failures go into the shared SoakResult.
 */
#include "tests/playback/playback_soak.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "tests/support/wait_until.h"

namespace playback_test {

namespace fs = std::filesystem;

namespace {

// The transport state is polled every 20 ms while waiting for a state.
constexpr Millis kStatePoll{20};
constexpr Millis kStateTimeout{10000};
// Fail keeps at most this many descriptions; later ones are dropped, though step still counts them
// in stepFailures.
constexpr size_t kFailuresKept = 20;

}  // namespace

// Matches the sample whose push count equals warmUp exactly; if warmUp is not a multiple of
// sampleEvery, no sample matches and this returns null.
const SoakSample* SoakResult::WarmUp(const SoakOptions& options) const {
  auto it = std::find_if(samples.begin(), samples.end(),
                         [&](const SoakSample& s) { return s.pushes == options.warmUp; });
  return it == samples.end() ? nullptr : &*it;
}

void PlaybackSoak::StartSoak(const SoakOptions& options) {
  ASSERT_NO_FATAL_FAILURE(SetUpNetwork());
  // A 2 MB media cache: the runner trims its folder as items come, so a long run stays small.
  fs::path data = temp_->path() / "data" / "ZeMor8";
  fs::create_directories(data);
  // Written before StartRunner, so the runner is started with the 2 MB cap already in its folder.
  std::ofstream(data / "dlna.ini") << "[DLNA]\nTempCacheLimitMB=2\n";
  ASSERT_NO_FATAL_FAILURE(
      StartRunner({}, {"--disconnect-delay-ms=" + std::to_string(options.disconnectDelayMs)}));
  ASSERT_TRUE(sink_.Start(test_support::NetnsPair::kControllerAddr));
  ASSERT_TRUE(SubscribeAll());
}

bool PlaybackSoak::SubscribeAll() {
  avtSid_ = test_support::Subscribe(services_[kAVT].event, sink_.CallbackUrl());
  rcsSid_ = test_support::Subscribe(services_[kRCS].event, sink_.CallbackUrl());
  // An empty SID counts as a refused subscription; both must succeed.
  return !avtSid_.empty() && !rcsSid_.empty();
}

bool PlaybackSoak::Reconnect() {
  // Each of the up to three attempts repeats discovery as well as subscription.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (Discover() && SubscribeAll()) {
      return true;
    }
  }
  return false;
}

bool PlaybackSoak::WaitForState(const std::string& state, Millis timeout) {
  return test_support::WaitUntil([&] { return TransportState() == state; }, timeout, state,
                                 kStatePoll);
}

void PlaybackSoak::Fail(SoakResult* result, const std::string& what) {
  if (result->failures.size() < kFailuresKept) {
    result->failures.push_back("push " + std::to_string(result->pushed) + ": " + what);
  }
}

bool PlaybackSoak::MakeItem(int index, const SoakOptions& options, Item* item) {
  // Formats cycle by index: with the five defaults, push 1 is flac, push 5 mp3 and push 6 flac
  // again.
  const std::string& format = options.formats[static_cast<size_t>(index) % options.formats.size()];
  // 1.5, 2 or 2.5 s at a pitch of its own, so every item has its own bytes and hash.
  item->seconds = 1.5 + 0.5 * (index % 3);
  const double hz = 200.0 + 1.5 * index;
  item->path = "/item" + std::to_string(index) + "." + format;
  Tone tone = MakeTone(item->path, item->seconds, hz, {}, format);
  if (!tone.bytes) {
    return false;
  }
  item->title = "Soak " + std::to_string(index);
  // The duration is rounded up to whole seconds, so 2.5 s becomes 3.
  item->metadata =
      PhoneMetadata(item->title, tone.md5Hex, static_cast<int>(std::ceil(item->seconds)),
                    static_cast<int64_t>(tone.bytes->size()));
  return true;
}

bool PlaybackSoak::PlayItem(int index,
                            const Item& item,
                            const SoakOptions& options,
                            const std::function<void()>& meanwhile,
                            SoakResult* result) {
  // Counted before the push, so only requests made after it are searched for this item's path.
  const size_t requestsBefore = server_.Requests().size();
  if (!Push(server_.Url(item.path), item.metadata) ||
      Call(kAVT, "Play", {{"Speed", "1"}}).errorCode != 0) {
    Fail(result, "SetAVTransportURI or Play refused");
    return false;
  }
  if (!WaitForState("PLAYING", kStateTimeout)) {
    Fail(result, "never PLAYING (" + TransportState() + ")");
    return false;
  }
  const bool served = test_support::WaitUntil(
      [&] {
        std::vector<test_support::TestHttpServer::Request> requests = server_.Requests();
        return std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(requestsBefore),
                           requests.end(), [&](const auto& r) { return r.path == item.path; });
      },
      Millis(5000), item.path);
  if (!served) {
    Fail(result, item.path + " never requested");
    return false;
  }
  // The transport says PLAYING as soon as Play is taken; the window shows the song once the
  // engine opened the item.
  if (!WaitForLog("view: song(" + item.title + ")", 0, kStateTimeout)) {
    Fail(result, item.path + " never opened");
    return false;
  }
  // A failed step is counted and described but does not end the item, so the later actions still
  // run.
  auto step = [&](bool ok, const std::string& what) {
    if (!ok) {
      ++result->stepFailures;
      Fail(result, what + " (" + TransportState() + ")");
    }
  };
  // A disconnect push never plays to its end: with endEvery 5 and disconnectEvery 10, push 5 ends
  // on its own, push 10 is stopped and disconnected.
  const bool disconnect = index % options.disconnectEvery == 0;
  if (!disconnect && index % options.endEvery == 0) {
    meanwhile();
    // The wait is the item's length plus 10 s, e.g. 12.5 s for a 2.5 s item.
    step(WaitForState("STOPPED", Millis(static_cast<int>(item.seconds * 1000)) + kStateTimeout),
         "the item's end");
    return true;
  }
  step(Call(kAVT, "Seek", {{"Unit", "REL_TIME"}, {"Target", "00:00:00"}}).errorCode == 0, "Seek");
  step(Call(kAVT, "Pause").errorCode == 0 && WaitForState("PAUSED_PLAYBACK", kStateTimeout),
       "Pause");
  meanwhile();
  step(
      Call(kAVT, "Play", {{"Speed", "1"}}).errorCode == 0 && WaitForState("PLAYING", kStateTimeout),
      "Play after Pause");
  // Read before Stop, so only a restart after this stop is awaited.
  const size_t resets = CountInLog("Net work changed!");
  step(Call(kAVT, "Stop").errorCode == 0 && WaitForState("STOPPED", kStateTimeout), "Stop");
  if (disconnect) {
    // Up to the runner's disconnect delay plus 10 s.
    if (WaitForLog("Net work changed!", resets,
                   Millis(options.disconnectDelayMs) + kStateTimeout)) {
      ++result->disconnects;
    } else {
      Fail(result, "no automatic disconnect after Stop");
    }
    // Tried even when no disconnect was seen.
    if (!Reconnect()) {
      Fail(result, "the restarted renderer was not found again");
    }
  }
  return true;
}

test_support::ProcessUsage PlaybackSoak::SettledUsage(const test_support::ProcessUsage* atMost,
                                                      Millis window) {
  test_support::ProcessUsage least = test_support::ReadProcessUsage(runner_.pid());
  test_support::WaitUntil(
      [&] {
        test_support::ProcessUsage now = test_support::ReadProcessUsage(runner_.pid());
        // RSS takes the latest reading while descriptors and threads keep their minimum; with no
        // atMost the wait never ends early and runs the whole window.
        least.rssKb = now.rssKb;
        least.fds = std::min(least.fds, now.fds);
        least.threads = std::min(least.threads, now.threads);
        return atMost && least.fds <= atMost->fds && least.threads <= atMost->threads;
      },
      window, "settled usage", Millis(50));
  return least;
}

SoakResult PlaybackSoak::RunSoak(const SoakOptions& options,
                                 const std::function<void(const SoakSample&)>& onSample) {
  SoakResult result;
  // Each item is generated while the one before plays (or is paused), so that the next push
  // follows a stop at once, well inside the disconnect delay.
  Item next;
  bool haveNext = MakeItem(1, options, &next);
  // The loop ends early if the runner exits; result.pushed then shows how far it got.
  for (int index = 1; index <= options.pushes && runner_.IsRunning(); ++index) {
    result.pushed = index;
    Item item = next;
    const bool haveItem = haveNext;
    // No item is generated after the last push.
    bool prepared = index == options.pushes;
    // Runs at most once per push: PlayItem calls it mid-play, and the call after PlayItem covers a
    // PlayItem that returned before calling it.
    auto prepareNext = [&] {
      if (!prepared) {
        prepared = true;
        haveNext = MakeItem(index + 1, options, &next);
      }
    };
    if (!haveItem) {
      Fail(&result, "tone generation failed");
    } else if (PlayItem(index, item, options, prepareNext, &result)) {
      ++result.played;
    } else {
      Reconnect();  // A renderer that stopped answering may have restarted.
    }
    prepareNext();
    if (haveItem) {
      server_.SetRoute(item.path, test_support::TestRoute{.status = 404});  // Frees its bytes.
    }
    // Disconnect pushes skip renewal, since Reconnect has just subscribed afresh.
    if (index % options.renewEvery == 0 && index % options.disconnectEvery != 0) {
      const bool avt =
          test_support::RenewSubscription(services_[kAVT].event, avtSid_).status == 200;
      const bool rcs =
          test_support::RenewSubscription(services_[kRCS].event, rcsSid_).status == 200;
      // Adds 0, 1 or 2, one for each renewal answered 200.
      result.renewed += avt + rcs;
      if (!avt || !rcs) {
        Fail(&result, "renewal refused");
        SubscribeAll();
      }
    }
    if (index % options.sampleEvery == 0) {
      const SoakSample* warmUp = result.WarmUp(options);
      SoakSample sample;
      sample.pushes = index;
      // At the warm-up push itself its sample is not yet stored, so WarmUp gives null and that
      // sample waits the full 2 s.
      sample.usage = SettledUsage(warmUp ? &warmUp->usage : nullptr, Millis(2000));
      sample.events = sink_.Events().size();
      // Cleared so that each sample counts only the events since the previous one.
      sink_.Clear();
      result.samples.push_back(sample);
      if (onSample) {
        onSample(sample);
      }
    }
  }
  return result;
}

}  // namespace playback_test
