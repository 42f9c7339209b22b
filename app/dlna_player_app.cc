#include "app/dlna_player_app.h"

#include <QCoreApplication>
#include <QVariant>

#include "app/command_line.h"
#include "app/dlna_player_front_end.h"
#include "app/quit_signal_notifier.h"
#include "base/at_exit.h"
#include "base/exit_callback_list.h"
#include "base/paths.h"
#include "base/qt_task_runner.h"
#include "base/settings.h"
#include "base/thread.h"
#include "base/trace.h"
#include "dlna_playback_control/dlna_player.h"
#include "dlna_playback_control/dlna_player_manager.h"
#include "http_stream/http_stream_download_manager.h"
#include "platform/window_message_port.h"
#include "upnp/link/upnp_service_manager.h"
#include "upnp/sdk/environment.h"

namespace app {

InstanceNames InstanceNames::WithPrefix(const std::string& prefix) {
  return {prefix + ".instance", prefix + ".mainform", prefix + ".destroying", prefix + ".map"};
}

DLNAPlayerApp::DLNAPlayerApp(DLNAPlayerFrontEnd* frontEnd, InstanceNames names)
    : frontEnd_(frontEnd), names_(std::move(names)) {}

DLNAPlayerApp::~DLNAPlayerApp() = default;

std::filesystem::path DLNAPlayerApp::SkinPath() {
  return std::filesystem::path(base::ExecutablePath()).replace_extension(".skn");
}

int DLNAPlayerApp::Main(int argc, char** argv) {
  // Before any thread exists.
  upnp::sdk::InitializeEnvironment();
  argc_ = argc;
  argv_ = argv;
  SingleInstanceGuard guard(names_.instanceMutex, names_.mainFormMutex, names_.destroyingMutex);
  guard_ = &guard;
  int exitCode = 0;
  if (guard.CheckInstance()) {
    exitCode = Run();
  } else {
    // Another process runs: ask its window to show itself and leave, without a loop, a skin or
    // a window of our own.
    map_ = std::make_unique<MainWindowHandleMap>(names_.windowMap);
    bool delivered = HandOverToRunningInstance(map_.get());
    base::TraceF("int DLNAPlayerApp::Main(){ handed over, delivered(%d) }", delivered ? 1 : 0);
  }
  // Clears the token this process published (the block outlives the process).
  map_.reset();
  guard.ReleaseDestroyingMutex();
  guard.ReleaseMainFormMutex();
  guard.ReleaseInstanceMutex();
  guard_ = nullptr;
  return exitCode;
}

int DLNAPlayerApp::Run() {
  std::filesystem::path reporterFolder = base::ReadCrashReporterFolder();
  frontEnd_->InstallCrashHandler(reporterFolder);
  // From here on a quit request waits in the signal pipe until the loop runs the quit sequence,
  // instead of ending the process half-started with its locks and token left behind.
  QuitSignalNotifier::InstallHandlers();
  // Outlives everything below: at its end it unloads the engine, then drops the player.
  auto atExit = std::make_unique<base::AtExitManager>();
  // Held while starting: a second start waits for it instead of handing over too early. Not
  // waited for: nobody else takes it while this process holds the instance lock.
  guard_->TakeMainFormMutex();
  if (!map_) {
    map_ = std::make_unique<MainWindowHandleMap>(names_.windowMap);
    map_->Create();  // Without a view the token is not published; start-up goes on.
  }
  bool showNormal = CommandLine(argc_, argv_).HasSwitch(kShowCmdNormalSwitch);

  base::SetCurrentThreadName(kMainThreadName);
  std::unique_ptr<QCoreApplication> application = frontEnd_->CreateApplication(argc_, argv_);
  if (application->inherits("QGuiApplication")) {
    // Closing the window hides it; only the quit sequence ends the loop. Set through the property
    // system, so that the windowless runners do not load Qt Gui.
    application->setProperty("quitOnLastWindowClosed", false);
  }
  std::shared_ptr<base::QtTaskRunner> loop = base::QtTaskRunner::Create();
  // Holds the deleters of the main window, the player manager and the download manager.
  auto exitList = std::make_unique<base::ExitCallbackList>();
  // Qt runs posted tasks inside nested loops (menus, message boxes) as well: no pump hooks.

  try {
    frontEnd_->LoadSkin(SkinPath());
  } catch (...) {
    base::Trace("int DLNAPlayerApp::Run(){ skin load threw }");
    frontEnd_->UnloadSkin();
    exitList.reset();
    loop->Shutdown();
    loop.reset();
    application.reset();
    atExit.reset();
    return kSkinLoadFailed;
  }

  mainWindow_ = frontEnd_->CreateMainWindow(showNormal);
  std::unique_ptr<platform::WindowMessagePort> port = platform::WindowMessagePort::Create(
      loop, [this](uint32_t message, uint64_t wParam, int64_t lParam) -> int64_t {
        return mainWindow_ ? mainWindow_->OnWindowMessage(message, wParam, lParam) : 0;
      });
  if (port) {
    map_->Publish(port->token());
  }

  dlna::DLNAPlayerManager* manager = dlna::DLNAPlayerManager::GetInstance();
  manager->SetUp();
  WireMainWindow(manager);
  if (upnp::UPnPServiceManager* services = manager->GetServiceManager()) {
    // Set before the start and kept by the link holder: the first renderer has its player from
    // the beginning, and one the main client starts later plays through it too.
    services->SetPlayer(manager->GetRenderPlayer());
    services->Start();
  }
  guard_->ReleaseMainFormMutex();

  int exitCode;
  {
    QuitSignalNotifier quitSignals([this] { OnQuitSignal(); });
    exitCode = frontEnd_->RunLoop();
  }

  // A second start from now on waits for this process to end (or ends it after 5 s).
  guard_->TakeDestroyingMutex();
  manager->Shutdown();
  UnwireMainWindow(manager);
  port.reset();
  frontEnd_->CloseMainWindow();
  mainWindow_ = nullptr;
  // Newest first: the download manager holder, the player manager (with the link holder and the
  // renderer), the main window if it is a singleton.
  exitList.reset();
  frontEnd_->UnloadSkin();
  loop->Shutdown();
  loop.reset();
  application.reset();
  // The engine library, if it was loaded, then the player.
  atExit.reset();
  return exitCode;
}

void DLNAPlayerApp::OnQuitSignal() {
  base::Trace("void DLNAPlayerApp::OnQuitSignal(){ quit requested }");
  if (mainWindow_) {
    mainWindow_->RunQuitSequence();
  }
}

void DLNAPlayerApp::WireMainWindow(dlna::DLNAPlayerManager* manager) {
  // Each list ignores an observer it already holds.
  dlna::DLNAPlayer::GetInstance()->SetListener(mainWindow_->PlayerListener());
  if (upnp::UPnPServiceManager* services = manager->GetServiceManager()) {
    services->AddStateObserver(mainWindow_->StateObserver());
  }
  if (http_stream::HttpStreamDownloadManager* downloads = manager->GetDownloadManager()) {
    downloads->AddObserver(mainWindow_->DownloadObserver());
  }
  manager->AddObserver(mainWindow_->PlayerManagerObserver());
}

void DLNAPlayerApp::UnwireMainWindow(dlna::DLNAPlayerManager* manager) {
  // After this nothing reaches the window, so the front end may destroy it when it closes.
  manager->RemoveObserver(mainWindow_->PlayerManagerObserver());
  if (http_stream::HttpStreamDownloadManager* downloads = manager->GetDownloadManager()) {
    downloads->RemoveObserver(mainWindow_->DownloadObserver());
  }
  if (upnp::UPnPServiceManager* services = manager->GetServiceManager()) {
    services->RemoveStateObserver(mainWindow_->StateObserver());
  }
  dlna::DLNAPlayer::GetInstance()->SetListener(nullptr);
}

}  // namespace app
