/*
 * Parses the two extra switches of the windowless runners into WindowlessOptions, and supplies a
 * front end that builds a QCoreApplication and owns a LoggingMainWindow in place of a real window.
 * CreateMainWindow builds the window from the prefix and delay given at construction. It returns a
 * raw pointer that stays valid until CloseMainWindow destroys the window.
 */
#include "app/windowless_front_end.h"

#include <charconv>

#include <QCoreApplication>

#include "app/command_line.h"
#include "app/logging_main_window.h"
#include "ui/main_form_logic.h"

namespace app {

bool WindowlessOptions::Parse(const CommandLine& commandLine,
                              WindowlessOptions* options,
                              std::string* error) {
  // The default is set first, so the program's own delay stays when the switch is absent. On an
  // error return, `options` may already be partly filled.
  options->disconnectDelay = ui::MainFormLogic::kDisconnectDelay;
  if (commandLine.HasSwitch("disconnect-delay-ms")) {
    std::string text = commandLine.GetSwitchValue("disconnect-delay-ms");
    int64_t ms = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    // Trailing text and negative numbers are rejected. "250" gives 250 ms. "250ms" stops parsing
    // before "m", so `end` falls short of the text's end and the call fails. "-1" parses but fails
    // the `ms < 0` test.
    if (ec != std::errc() || end != text.data() + text.size() || ms < 0) {
      *error = "--disconnect-delay-ms needs a number of milliseconds, not '" + text + "'";
      return false;
    }
    options->disconnectDelay = base::TimeDelta(ms);
  }
  if (commandLine.HasSwitch("locks")) {
    std::string prefix = commandLine.GetSwitchValue("locks");
    if (prefix.empty() || prefix.find('/') != std::string::npos) {
      *error = "--locks needs a name prefix without '/'";
      return false;
    }
    // Without the switch, `instanceNames` is left as the caller had it.
    options->instanceNames = InstanceNames::WithPrefix(prefix);
  }
  return true;
}

WindowlessFrontEnd::WindowlessFrontEnd(std::string viewPrefix, base::TimeDelta disconnectDelay)
    : viewPrefix_(std::move(viewPrefix)), disconnectDelay_(disconnectDelay) {}

WindowlessFrontEnd::~WindowlessFrontEnd() = default;

std::unique_ptr<QCoreApplication> WindowlessFrontEnd::CreateApplication(int& argc, char** argv) {
  return std::make_unique<QCoreApplication>(argc, argv);
}

DLNAPlayerMainWindow* WindowlessFrontEnd::CreateMainWindow(bool /*showNormal*/) {
  // A second call replaces the window and destroys the old one, so a pointer returned earlier
  // becomes dangling.
  window_ = std::make_unique<LoggingMainWindow>(viewPrefix_, disconnectDelay_);
  return window_.get();
}

void WindowlessFrontEnd::CloseMainWindow() {
  window_.reset();
}

}  // namespace app
