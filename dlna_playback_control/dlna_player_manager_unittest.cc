/*
 * Tests a DLNAPlayerManager built over a DLNAPlayer whose engine is a FakeMediaPlayer that records
 * its calls. The loop is a manual task runner, the render service is a fake whose control records
 * what the manager reports, and a local HTTP server serves one generated item. The fixture points
 * the XDG data and cache variables at a per-process scratch directory, which is removed
 * afterwards. The tests act through the renderer's player, the window's commands or the player's
 * event sink. They check engine calls, control calls, observer calls and traced lines.
 */
#include "dlna_playback_control/dlna_player_manager.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/manual_task_runner.h"
#include "base/md5.h"
#include "base/trace.h"
#include "dlna_playback_control/dlna_player.h"
#include "dlna_playback_control/dlna_player_event_sink.h"
#include "dlna_playback_control/fake_media_player.h"
#include "dlna_playback_control/player_engine_library.h"
#include "http_stream/http_stream_download_manager.h"
#include "http_stream/http_stream_downloader.h"
#include "http_stream/temp_file.h"
#include "tests/support/test_http_server.h"
#include "tests/support/wait_until.h"
#include "upnp/upnp_render_control.h"
#include "upnp/upnp_render_service.h"

namespace dlna {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Records each report the manager pushes as a string. `idle` decides OnNetWorkReset's choice
// between restarting and retrying, and Revoke makes the control idle.
class FakeControl : public upnp::UPnPRenderControl {
 public:
  FakeControl() : upnp::UPnPRenderControl(nullptr) {}
  std::vector<std::string> calls;
  bool idle = true;

  bool IsIdle() override { return idle; }
  void Revoke() override {
    calls.push_back("Revoke");
    idle = true;
  }
  void OnStopped() override { calls.push_back("OnStopped"); }
  void OnPlayStateChanged(bool paused) override {
    calls.push_back(paused ? "OnPaused" : "OnPlaying");
  }
  void OnVolumeChanged(int volume) override {
    calls.push_back("OnVolumeChanged(" + std::to_string(volume) + ")");
  }
  void OnMuteChanged(bool mute) override {
    calls.push_back(mute ? "OnMuteChanged(1)" : "OnMuteChanged(0)");
  }
};

// Hands out its own control and counts restarts, so the tests can see exactly when a network reset
// went through.
class FakeRenderService : public upnp::UPnPRenderService {
 public:
  upnp::UPnPRenderControl* GetControl() override { return &control; }
  bool Restart() override {
    ++restarts;
    return true;
  }
  FakeControl control;
  int restarts = 0;
};

// Records the manager's notifications in order as "stopped", "started" and "seturi".
class RecordingObserver : public DLNAPlayerManagerObserver {
 public:
  void OnPlayerStopped() override { calls.push_back("stopped"); }
  void OnPlayStarted() override { calls.push_back("started"); }
  void OnUpnpSetUri() override { calls.push_back("seturi"); }
  std::vector<std::string> calls;
};

// Builds DIDL-Lite metadata with a 65536-byte size, a duration of 0:01:05 (65 s), the given hash
// in hex, user "u", phone "p" and a current position of 0:00:10 (10 s).
// SetUriKeepsTheItemOrTheDefaults checks each of these values.
std::string Metadata(const std::string& hashHex, const std::string& title = "Song") {
  return R"(<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/")"
         R"( xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:zm="urn:example:zm">)"
         R"(<item id="1" parentID="0" restricted="1"><dc:title>)" +
         title +
         R"(</dc:title><upnp:class xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/">)"
         R"(object.item.audioItem</upnp:class><res size="65536" duration="0:01:05">x</res>)"
         R"(<zm:hash>)" +
         hashHex +
         R"(</zm:hash><zm:username>u</zm:username><zm:phonename>p</zm:phonename>)"
         R"(<zm:current>0:00:10</zm:current></item></DIDL-Lite>)";
}

class DLNAPlayerManagerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Named by process id, so separate test processes do not share files.
    scratch_ = fs::temp_directory_path() / ("zemor-pm-" + std::to_string(getpid()));
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
    // Set before any download manager is created in this fixture.
    setenv("XDG_DATA_HOME", (scratch_ / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (scratch_ / "cache").c_str(), 1);
    ASSERT_TRUE(server_.Start());
    // 65536 bytes whose MD5 names the temporary file that WaitForCompleteFile looks for.
    content_ = test_support::MakeContent(0, 65536);
    hash_ = base::MD5Sum(content_);
    test_support::TestRoute route;
    route.body = std::make_shared<const std::string>(content_);
    server_.SetRoute("/song.mp3", route);

    player_.SetEngine(&engine_);
    engine_.ClearCalls();  // The volume and mute it was given when installed.
    // Uses this player and the manual loop, so delayed tasks run only when a test advances time.
    manager_ = std::make_unique<DLNAPlayerManager>(&player_, loop_);
    // A no-op loader keeps the engine library from loading; engine_ is already installed.
    manager_->SetEngineLoaderForTesting([] {});
    // As the player manager's set-up does: the downloader (and its thread) belongs to this thread,
    // whichever thread starts a transfer.
    std::shared_ptr<http_stream::HttpStreamDownloadManager> downloads =
        http_stream::HttpStreamDownloadManager::Create();
    downloads->SetDownloader(std::make_shared<http_stream::HttpStreamDownloader>());
    manager_->SetUpWith(
        std::move(downloads), [this] { return &service_; }, nullptr);
    manager_->AddObserver(&observer_);
  }
  void TearDown() override {
    // Shutdown stops the download and detaches the listener before the manager goes. The engine is
    // then detached from the player.
    manager_->Shutdown();
    manager_.reset();
    player_.SetEngine(nullptr);
    server_.Stop();
    fs::remove_all(scratch_);
  }

  // Waits (bounded) until the download has written the whole item and reported it.
  ::testing::AssertionResult WaitForCompleteFile() {
    std::string path = http_stream::TempFilePath(hash_);
    // Polls for up to 5 s, running the loop's tasks each time so the download's posted reports are
    // handled. It succeeds when the file size equals the content size and the state is complete.
    return test_support::WaitUntil(
        [&] {
          loop_->RunUntilIdle();
          std::error_code ec;
          return fs::file_size(path, ec) == content_.size() &&
                 manager_->GetDownloadManager()->download_state() ==
                     http_stream::HttpStreamDownloadManager::kComplete;
        },
        5s, "the whole item on disk");
  }

  fs::path scratch_;
  std::shared_ptr<base::ManualTaskRunner> loop_ = base::ManualTaskRunner::Create();
  test_support::TestHttpServer server_;
  std::string content_;
  base::MD5Digest hash_{};
  FakeMediaPlayer engine_;
  DLNAPlayer player_;
  FakeRenderService service_;
  RecordingObserver observer_;
  std::unique_ptr<DLNAPlayerManager> manager_;
};

TEST_F(DLNAPlayerManagerTest, SetUriKeepsTheItemOrTheDefaults) {
  upnp::UPnPRenderPlayer* renderer = manager_->GetRenderPlayer();
  EXPECT_TRUE(renderer->CanPlay());
  // Full metadata first; every field should come from it.
  renderer->SetUri("http://h/a.mp3", Metadata(base::MD5DigestToBase16(hash_), "晴天"));
  EXPECT_EQ(manager_->GetCurrentUri(), "http://h/a.mp3");
  EXPECT_EQ(manager_->GetTitle(), "晴天");
  EXPECT_EQ(manager_->GetUserName(), "u");
  EXPECT_EQ(manager_->GetPhoneName(), "p");
  EXPECT_EQ(manager_->GetResourceDuration(), base::MediaTimeFromSeconds(65));
  EXPECT_EQ(manager_->GetResourceSize(), 65536);
  EXPECT_EQ(manager_->GetStartPosition(), base::MediaTimeFromSeconds(10));
  EXPECT_EQ(manager_->GetHash(), hash_);

  const struct {
    const char* what;
    std::string metadata;
  } kDefaults[] = {
      {"no metadata", ""},
      {"not DIDL-Lite", "<html>oops</html>"},
      {"an object without a title", "<DIDL-Lite><item/></DIDL-Lite>"},
  };
  // Each unusable input resets every field to its default.
  for (const auto& c : kDefaults) {
    SCOPED_TRACE(c.what);
    renderer->SetUri("http://h/b.mp3", c.metadata);
    EXPECT_EQ(manager_->GetCurrentUri(), "http://h/b.mp3");
    EXPECT_EQ(manager_->GetTitle(), "音乐播放中");
    EXPECT_EQ(manager_->GetUserName(), "");
    EXPECT_EQ(manager_->GetResourceDuration(), 0);
    EXPECT_EQ(manager_->GetHash(), base::MD5Digest{});
  }
  // One notification per SetUri call: the first one plus three defaults makes 4.
  EXPECT_EQ(observer_.calls, std::vector<std::string>(4, "seturi"));
}

TEST_F(DLNAPlayerManagerTest, PlayDownloadsOpensAndResumesByState) {
  std::vector<std::string> traces;
  // Keeps only OnPlay's trace lines, to check which branch it took.
  base::SetTraceSinkForTesting([&](std::string_view line) {
    if (line.find("DLNAPlayerManager::OnPlay") != std::string_view::npos) {
      traces.emplace_back(line);
    }
  });
  upnp::UPnPRenderPlayer* renderer = manager_->GetRenderPlayer();
  std::string url = server_.Url("/song.mp3");
  renderer->SetUri(url, Metadata(base::MD5DigestToBase16(hash_)));
  renderer->Play();
  // The first open gets sequence 0, and Play follows at once.
  EXPECT_EQ(engine_.calls(), (std::vector<std::string>{"Open(0,stream,0)", "Play"}));
  EXPECT_EQ(traces, (std::vector<std::string>{
                        "void DLNAPlayerManager::OnPlay()",
                        "void DLNAPlayerManager::OnPlay() { DLNAPlayerManager::GetInstance()->"
                        "StartPlay(), url(" +
                            url + ") }",
                        "void DLNAPlayerManager::OnPlay() { return }"}));
  ASSERT_TRUE(WaitForCompleteFile());
  EXPECT_EQ(server_.Requests().size(), 1u);

  // Same URI while playing: nothing.
  engine_.ClearCalls();
  // The sink's events set the player's state, which OnPlay reads.
  player_.sink()->OnPlaying(0);
  renderer->Play();
  EXPECT_TRUE(engine_.calls().empty());
  // While paused: resume.
  player_.sink()->OnPaused(0);
  renderer->Play();
  EXPECT_EQ(engine_.calls(), std::vector<std::string>{"Play"});
  // After a stop: a new open, served from the complete file with no HTTP request; the old item's
  // position is not shown for the new one.
  engine_.ClearCalls();
  // A 42 s position before the stop must not survive into the new open.
  player_.sink()->OnPosition(0, base::MediaTimeFromSeconds(42));
  player_.sink()->OnStopped(0);
  renderer->Play();
  // Sequence 1 for the second open, served from the complete file, so the server still counts one
  // request.
  EXPECT_EQ(engine_.calls(), (std::vector<std::string>{"Open(1,stream,0)", "Play"}));
  EXPECT_EQ(renderer->GetPosition(), 0);
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(observer_.calls, (std::vector<std::string>{"seturi", "started", "started"}));
  base::SetTraceSinkForTesting(nullptr);
}

TEST_F(DLNAPlayerManagerTest, WithoutTheEngineLibraryTheDownloadStillStarts) {
  // No engine, and a loader that builds the library from an empty directory, so loading fails.
  player_.SetEngine(nullptr);
  fs::create_directories(scratch_ / "no-engine");
  std::unique_ptr<PlayerEngineLibrary> library;
  manager_->SetEngineLoaderForTesting(
      [&] { library = std::make_unique<PlayerEngineLibrary>(&player_, scratch_ / "no-engine"); });
  upnp::UPnPRenderPlayer* renderer = manager_->GetRenderPlayer();
  renderer->SetUri(server_.Url("/song.mp3"), "");
  renderer->Play();
  ASSERT_TRUE(library);
  EXPECT_FALSE(library->loaded());
  // No hash: the all-zero name; the download runs all the same.
  hash_ = {};
  EXPECT_TRUE(test_support::WaitUntil([&] { return !server_.Requests().empty(); }, 5s,
                                      "the download's request"));
  EXPECT_EQ(server_.Requests().size(), 1u);
  // Nothing played without an engine.
  EXPECT_TRUE(renderer->IsStopped());
  EXPECT_EQ(renderer->GetVolume(), 100);  // The volume set so far: at first the engine's.
  // Shutdown stops the download before the file is checked.
  manager_->Shutdown();
  EXPECT_TRUE(fs::exists(http_stream::TempFilePath(hash_)));
}

TEST_F(DLNAPlayerManagerTest, WindowCommandsPushStateIntoTheRenderer) {
  const struct {
    const char* what;
    std::function<void(DLNAPlayerManager*)> command;
    std::vector<std::string> engineCalls;
    std::vector<std::string> controlCalls;
  } kCases[] = {
      {"play", [](DLNAPlayerManager* m) { m->Play(); }, {"Play"}, {"OnPlaying"}},
      {"pause", [](DLNAPlayerManager* m) { m->Pause(); }, {"Pause"}, {"OnPaused"}},
      {"mute on", [](DLNAPlayerManager* m) { m->MuteOn(); }, {"SetMute(1)"}, {"OnMuteChanged(1)"}},
      {"mute off",
       [](DLNAPlayerManager* m) { m->MuteOff(); },
       {"SetMute(0)"},
       {"OnMuteChanged(0)"}},
      {"volume: clamped for the player, as given for the renderer",
       [](DLNAPlayerManager* m) { m->SetVolume(250); },
       {"SetVolume(100)"},
       {"OnVolumeChanged(250)"}},
      {"seek", [](DLNAPlayerManager* m) { m->Seek(30'000'000); }, {"Seek(30000000)"}, {}},
      {"stop", [](DLNAPlayerManager* m) { m->Stop(); }, {"Stop"}, {"OnStopped"}},
      {"stop reported", [](DLNAPlayerManager* m) { m->ReportStopped(); }, {}, {"OnStopped"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    engine_.ClearCalls();
    service_.control.calls.clear();
    c.command(manager_.get());
    EXPECT_EQ(engine_.calls(), c.engineCalls);
    EXPECT_EQ(service_.control.calls, c.controlCalls);
  }
  // Without a renderer service the player still obeys.
  manager_->SetUpWith(
      http_stream::HttpStreamDownloadManager::Create(),
      [] { return static_cast<upnp::UPnPRenderService*>(nullptr); }, nullptr);
  engine_.ClearCalls();
  manager_->Pause();
  EXPECT_EQ(engine_.calls(), std::vector<std::string>{"Pause"});
}

TEST_F(DLNAPlayerManagerTest, DisconnectRevokesThenRestartsOnceIdle) {
  int resets = 0;
  base::SetTraceSinkForTesting([&](std::string_view line) {
    resets += line == "DLNAPlayerManager::OnNetWorkReset() Net work changed!";
  });
  // Disconnect stops the engine, reports the stop, then revokes, and schedules the reset 500 ms
  // later.
  manager_->Disconnect();
  EXPECT_EQ(engine_.calls(), std::vector<std::string>{"Stop"});
  EXPECT_EQ(service_.control.calls, (std::vector<std::string>{"OnStopped", "Revoke"}));
  loop_->FastForwardBy(499ms);
  EXPECT_EQ(service_.restarts, 0);
  loop_->FastForwardBy(1ms);
  EXPECT_EQ(service_.restarts, 1);

  // A network change while a controller holds the renderer waits until it is idle, retrying
  // every second; a second change meanwhile adds no second retry chain.
  service_.control.idle = false;
  // Both calls find the control busy; only the first one posts a retry.
  manager_->OnNetWorkReset();
  manager_->OnNetWorkReset();
  // Retries at 1, 2 and 3 s each find it busy and post the next one.
  loop_->FastForwardBy(3s);
  EXPECT_EQ(service_.restarts, 1);
  service_.control.idle = true;
  loop_->FastForwardBy(1s);
  EXPECT_EQ(service_.restarts, 2);
  loop_->FastForwardBy(5s);
  EXPECT_EQ(service_.restarts, 2);
  // Reset trace lines: 1 from Disconnect's reset, 2 direct calls, 3 busy retries and 1 retry at 4
  // s that restarts.
  EXPECT_EQ(resets, 1 + 2 + 3 + 1);

  // A change right after a restart, while the retry of an earlier change is still due, starts
  // its own chain instead of being lost with the answered retry.
  service_.control.idle = false;
  manager_->OnNetWorkReset();
  loop_->FastForwardBy(500ms);
  service_.control.idle = true;
  // Idle at 0.5 s: restart 3, and the pending retry from 0 s becomes stale.
  manager_->OnNetWorkReset();
  EXPECT_EQ(service_.restarts, 3);
  service_.control.idle = false;
  // Busy again: a new chain posts its retry for 1.5 s; the stale one at 1 s does nothing.
  manager_->OnNetWorkReset();
  loop_->FastForwardBy(600ms);
  EXPECT_EQ(service_.restarts, 3);
  service_.control.idle = true;
  // At 1.5 s the new chain's retry finds the control idle and restarts.
  loop_->FastForwardBy(1s);
  EXPECT_EQ(service_.restarts, 4);
  base::SetTraceSinkForTesting(nullptr);
}

// A controller's Stop that arrives while a Play is still opening its item wins: the new item is
// closed instead of played.
TEST_F(DLNAPlayerManagerTest, StopDuringASlowStartIsHonoured) {
  std::promise<void> opening;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The open signals that it has started, then blocks until the test releases it, holding the Play
  // thread inside StartPlay under playLock_.
  engine_.onOpen = [&] {
    opening.set_value();
    released.wait();
  };
  upnp::UPnPRenderPlayer* renderer = manager_->GetRenderPlayer();
  renderer->SetUri(server_.Url("/song.mp3"), Metadata(base::MD5DigestToBase16(hash_)));
  std::thread play([renderer] { renderer->Play(); });
  opening.get_future().wait();
  // StopPlayback does not take playLock_, so it stops the player and counts the stop while the
  // open still runs.
  renderer->Stop();  // Returns while the open still runs.
  release.set_value();
  play.join();
  // Open, then StopPlayback's Stop, then OnPlay's Stop once it sees the raised count, with no Play
  // in between.
  EXPECT_EQ(engine_.calls(), (std::vector<std::string>{"Open(0,stream,0)", "Stop", "Stop"}));
  EXPECT_EQ(manager_->GetCurrentUri(), "");
}

// The window's Play when the engine has closed the item (after a Stop) opens it again; with no
// item left it reports the stop instead of a PLAYING the engine refused.
TEST_F(DLNAPlayerManagerTest, WindowPlayAfterStopReopensTheItemOrReportsTheStop) {
  // The fake refuses Play after a Stop, as an engine with no open item does.
  engine_.refusePlayWhenClosed = true;
  upnp::UPnPRenderPlayer* renderer = manager_->GetRenderPlayer();
  renderer->SetUri(server_.Url("/song.mp3"), Metadata(base::MD5DigestToBase16(hash_)));
  renderer->Play();
  ASSERT_TRUE(WaitForCompleteFile());
  manager_->Stop();
  engine_.ClearCalls();
  service_.control.calls.clear();

  manager_->Play();
  // The refused Play leads to a reopen with sequence 1, then a Play that succeeds.
  EXPECT_EQ(engine_.calls(), (std::vector<std::string>{"Play", "Open(1,stream,0)", "Play"}));
  EXPECT_EQ(service_.control.calls, std::vector<std::string>{"OnPlaying"});
  EXPECT_EQ(server_.Requests().size(), 1u) << "replayed from the complete file";

  renderer->Stop();  // A controller's Stop also forgets the item.
  engine_.ClearCalls();
  service_.control.calls.clear();
  manager_->Play();
  // With the URI cleared the reopen fails, so only the refused Play reaches the engine, and the
  // renderer hears a stop.
  EXPECT_EQ(engine_.calls(), std::vector<std::string>{"Play"});
  EXPECT_EQ(service_.control.calls, std::vector<std::string>{"OnStopped"});
}

TEST_F(DLNAPlayerManagerTest, PlayWithNothingToOpenStopsTheOldItem) {
  // No download manager, so StartPlay has nothing to open.
  manager_->SetUpWith(
      nullptr, [this] { return &service_; }, nullptr);
  upnp::UPnPRenderPlayer* renderer = manager_->GetRenderPlayer();
  renderer->SetUri(server_.Url("/song.mp3"), Metadata(base::MD5DigestToBase16(hash_)));
  renderer->Play();
  // The old item is stopped instead of being left playing.
  EXPECT_EQ(engine_.calls(), std::vector<std::string>{"Stop"});
}

TEST_F(DLNAPlayerManagerTest, RendererStopClearsTheItemAndShutdownStopsAll) {
  upnp::UPnPRenderPlayer* renderer = manager_->GetRenderPlayer();
  renderer->SetUri(server_.Url("/song.mp3"), Metadata(base::MD5DigestToBase16(hash_)));
  renderer->Stop();
  EXPECT_EQ(manager_->GetCurrentUri(), "");
  EXPECT_EQ(manager_->GetTitle(), "");
  EXPECT_EQ(manager_->GetResourceDuration(), 0);
  EXPECT_EQ(observer_.calls, (std::vector<std::string>{"seturi", "stopped"}));
  engine_.ClearCalls();
  renderer->Play();  // Nothing is pushed any more.
  EXPECT_TRUE(engine_.calls().empty());
  EXPECT_TRUE(server_.Requests().empty());
  EXPECT_TRUE(service_.control.calls.empty());  // The renderer's own requests report nothing.

  // Counts pauses so the test can see whether events still reach the window after Shutdown.
  class Listener : public DLNAPlayerListener {
   public:
    int paused = 0;
    void OnPaused(int32_t) override { ++paused; }
  } listener;
  player_.SetListener(&listener);
  manager_->Shutdown();
  // Shutdown cleared the listener, so this pause is not delivered.
  player_.sink()->OnPaused(0);
  EXPECT_EQ(listener.paused, 0);
  EXPECT_EQ(engine_.calls(), std::vector<std::string>{"Stop"});
}

}  // namespace
}  // namespace dlna
