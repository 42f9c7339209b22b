/*
 * Implements a main window without widgets. The owned MainFormLogic receives player, manager,
 * download and state events through the accessor overrides, and calls back into the view methods
 * here. Each view method prints one line made of the prefix and a fixed word. A window message
 * from a second start also prints a line, and Quit additionally ends the Qt main loop.
 */
#include "app/logging_main_window.h"

#include <cstdio>

#include <QCoreApplication>

#include "app/main_window_handle_map.h"
#include "dlna_playback_control/dlna_player.h"
#include "dlna_playback_control/dlna_player_manager.h"

namespace app {

// The logic gets `this` as its view during construction. prefix_ is declared before logic_, so it
// is already initialized when the logic is made.
LoggingMainWindow::LoggingMainWindow(std::string prefix, base::TimeDelta disconnectDelay)
    : prefix_(std::move(prefix)),
      logic_(std::make_unique<ui::MainFormLogic>(dlna::DLNAPlayerManager::GetInstance(),
                                                 dlna::DLNAPlayer::GetInstance(),
                                                 this,
                                                 disconnectDelay)) {}

LoggingMainWindow::~LoggingMainWindow() = default;

void LoggingMainWindow::Print(const std::string& text) const {
  std::printf("%s%s\n", prefix_.c_str(), text.c_str());
  // stdout is fully buffered when it is not a terminal; flushing makes each line reach a reading
  // pipe at once.
  std::fflush(stdout);
}

int64_t LoggingMainWindow::OnWindowMessage(uint32_t message, uint64_t, int64_t) {
  if (message == kShowMainWindowMessage) {
    Print("shown");
  } else {
    // Holds "message(0x", at most eight hex digits of a 32-bit value, ")" and the terminator,
    // which is 20 bytes; for example 0x10 prints "message(0x10)".
    char text[32];
    std::snprintf(text, sizeof(text), "message(0x%x)", message);
    Print(text);
  }
  // Every message is answered with 0, whether or not it is recognized.
  return 0;
}

void LoggingMainWindow::RunQuitSequence() {
  logic_->RunQuitSequence();
}

void LoggingMainWindow::ShowSong(const std::string& title) {
  Print("song(" + title + ")");
}

void LoggingMainWindow::SetTotalTime(int64_t seconds) {
  Print("total(" + std::to_string(seconds) + ")");
}

void LoggingMainWindow::SetSenderLine(const std::string& text) {
  Print("sender(" + text + ")");
}

void LoggingMainWindow::ShowPlaying() {
  Print("playing");
}

void LoggingMainWindow::SetPlayChecked(bool checked) {
  Print(checked ? "checked" : "unchecked");
}

void LoggingMainWindow::ResetDisplay() {
  Print("reset");
}

void LoggingMainWindow::SetDisconnectButtonVisible(bool visible) {
  Print(visible ? "disconnect shown" : "disconnect hidden");
}

void LoggingMainWindow::HideWindow() {
  Print("hidden");
}

void LoggingMainWindow::Quit() {
  Print("quit");
  QCoreApplication::quit();
}

}  // namespace app
