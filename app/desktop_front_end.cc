/*
 * Adapts the MainForm singleton and Qt's widget stack to the front-end interface.
 * DesktopMainWindow hands the four listener roles to the form's logic and passes messages and the
 * quit sequence to the form. DesktopFrontEnd creates the QApplication and owns the skin manager,
 * the space-key filter and the window wrapper. LoadSkin registers the skin manager globally and
 * installs the filter on the application object, so it needs CreateApplication to have run.
 * UnloadSkin undoes both behind null checks, so calling it again does nothing.
 */
#include "app/desktop_front_end.h"

#include <thread>

#include <QApplication>
#include <QString>

#include "base/trace.h"
#include "crash/crash_handler.h"
#include "ui/main_form.h"
#include "ui/toolkit/main_thread.h"
#include "ui/toolkit/skin_manager.h"
#include "ui/toolkit/space_key_filter.h"

namespace app {

DesktopMainWindow::DesktopMainWindow(ui::MainForm* form) : form_(form) {}

DesktopMainWindow::~DesktopMainWindow() = default;

dlna::DLNAPlayerListener* DesktopMainWindow::PlayerListener() {
  // Each role accessor returns the same form_->logic() object, converted to the interface that
  // role asks for.
  return form_->logic();
}

dlna::DLNAPlayerManagerObserver* DesktopMainWindow::PlayerManagerObserver() {
  return form_->logic();
}

http_stream::HttpStreamDownloadObserver* DesktopMainWindow::DownloadObserver() {
  return form_->logic();
}

upnp::UPnPStateObserver* DesktopMainWindow::StateObserver() {
  return form_->logic();
}

int64_t DesktopMainWindow::OnWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  bool handled =
      form_->ProcessMessage(message, static_cast<uintptr_t>(wParam), static_cast<intptr_t>(lParam));
  // The trace runs after ProcessMessage, so the visibility it records is the state after handling.
  base::TraceF(
      "int64_t DesktopMainWindow::OnWindowMessage(){ message(0x%x) handled(%d) visible(%d) }",
      message, handled ? 1 : 0, form_->isVisible() ? 1 : 0);
  // The sender gets 1 when the form handled the message and 0 otherwise.
  return handled ? 1 : 0;
}

void DesktopMainWindow::RunQuitSequence() {
  form_->RunQuitSequence();
}

DesktopFrontEnd::DesktopFrontEnd() = default;

DesktopFrontEnd::~DesktopFrontEnd() {
  // Normally gone already (CloseMainWindow, UnloadSkin); an early return from the start-up must
  // not leave the skin registered.
  window_.reset();
  UnloadSkin();
}

void DesktopFrontEnd::InstallCrashHandler(const std::filesystem::path& reporterFolder) {
  crash::InstallCrashHandler(reporterFolder);
}

// The rounding policy is set before the QApplication is constructed, because Qt applies it only at
// that point.
std::unique_ptr<QCoreApplication> DesktopFrontEnd::CreateApplication(int& argc, char** argv) {
  // Sharp at fractional scale factors (125 %, 150 %) instead of rounding them to whole ones.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  auto application = std::make_unique<QApplication>(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("zemor_dlna"));
  QCoreApplication::setApplicationVersion(QStringLiteral(ZEMOR_VERSION));
  QGuiApplication::setApplicationDisplayName(QString::fromUtf8(kWindowTitle));
  QGuiApplication::setDesktopFileName(QStringLiteral("zemor_dlna"));
  return application;
}

void DesktopFrontEnd::LoadSkin(const std::filesystem::path& skinPath) {
  skin_ = std::make_unique<zemor_ui::SkinManager>();
  zemor_ui::RegisterSkinManager(skin_.get());
  // A missing file leaves plain widgets: start-up goes on either way.
  bool loaded = skin_->Load(QString::fromStdString(skinPath.string()), false);
  base::TraceF("void DesktopFrontEnd::LoadSkin(){ path(%s) loaded(%d) }", skinPath.string(),
               loaded ? 1 : 0);
  skin_->SetAlpha(kAlpha, false);
  skin_->SetSkinAlpha(kSkinAlpha, false);
  skin_->SetLayered(false, false);
  skin_->SetBackColor(kBackColor, false);
  // Records the calling thread as the main thread, which is one reason LoadSkin must run there.
  zemor_ui::SetMainThreadId(std::this_thread::get_id());
  // A space reaches text fields only, never a focused button.
  spaceKeyFilter_ = std::make_unique<zemor_ui::SpaceKeyFilter>();
  // Installed on the application object, so key events for every widget pass through the filter
  // first. QCoreApplication::instance() must already exist at this point.
  QCoreApplication::instance()->installEventFilter(spaceKeyFilter_.get());
}

void DesktopFrontEnd::UnloadSkin() {
  if (spaceKeyFilter_) {
    // On the destructor path the application object may already be destroyed; then the filter is
    // only freed.
    if (QCoreApplication* application = QCoreApplication::instance()) {
      application->removeEventFilter(spaceKeyFilter_.get());
    }
    spaceKeyFilter_.reset();
  }
  if (skin_) {
    skin_.reset();
    zemor_ui::UnRegisterSkinManager();
  }
}

DLNAPlayerMainWindow* DesktopFrontEnd::CreateMainWindow(bool showNormal) {
  // Its construction builds the controls and reads the window's settings.
  ui::MainForm* form = ui::MainForm::GetInstance();
  form->Create(nullptr);
  form->SetText(QString::fromUtf8(kWindowTitle));
  form->SetShowCaption(false);
  // Without showNormal the form stays hidden and no tray icon is set up here.
  if (showNormal) {
    form->SetVisible(true);
    form->EnsureTrayIcon();
  }
  form->SetCanSize(false);
  form->Centerize();
  form->BringToFront();
  base::TraceF("DLNAPlayerMainWindow* DesktopFrontEnd::CreateMainWindow(){ visible(%d) }",
               form->isVisible() ? 1 : 0);
  // The wrapper is owned here; the form it points to is the singleton and is not owned.
  window_ = std::make_unique<DesktopMainWindow>(form);
  return window_.get();
}

void DesktopFrontEnd::CloseMainWindow() {
  if (window_) {
    // The form is closed first, then the wrapper is dropped. The wrapper's destructor does not
    // touch the form.
    window_->form()->Close();
    window_.reset();
  }
}

}  // namespace app
