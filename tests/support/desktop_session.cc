#include "tests/support/desktop_session.h"

#include "tests/support/paths.h"

namespace test_support {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(15);

// The first line of a child's standard output (its standard error not captured), without its
// line end, once it has printed one.
std::string FirstLine(Process& process, std::string* error) {
  if (!process.WaitForOutput("\n", kStartTimeout)) {
    *error = "no output from " + std::to_string(process.pid());
    return {};
  }
  std::string out = process.Stdout();
  return out.substr(0, out.find('\n'));
}

}  // namespace

VirtualDisplay::~VirtualDisplay() {
  Stop();
}

bool VirtualDisplay::IsAvailable(std::string* whyNot) {
  if (!FindExecutable("Xvfb")) {
    if (whyNot != nullptr) {
      *whyNot = "Xvfb is not installed (package xvfb)";
    }
    return false;
  }
  return true;
}

bool VirtualDisplay::Start(int width, int height) {
  // -displayfd picks a free display number and writes it once the server accepts clients.
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // Its complaints about display numbers in use must not pass for the answer.
  ProcessOptions options;
  options.stderrMode = OutputMode::kDiscard;
  if (!server_.Start({"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"},
                     options)) {
    error_ = "cannot start Xvfb: " + server_.Error();
    return false;
  }
  const std::string number = FirstLine(server_, &error_);
  if (number.empty()) {
    Stop();
    return false;
  }
  display_ = ":" + number;
  return true;
}

void VirtualDisplay::Stop() {
  if (server_.IsStarted()) {
    server_.Terminate(std::chrono::seconds(5));
  }
}

std::vector<std::string> VirtualDisplay::Env(const std::string& busAddress) const {
  return {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb", "DBUS_SESSION_BUS_ADDRESS=" + busAddress,
          "WAYLAND_DISPLAY="};
}

RunResult VirtualDisplay::Run(const std::vector<std::string>& argv,
                              std::chrono::milliseconds timeout) const {
  return RunIn("", argv, timeout, Env());
}

SessionBus::~SessionBus() {
  Stop();
}

bool SessionBus::Start() {
  ProcessOptions options;
  options.stderrMode = OutputMode::kDiscard;
  if (!daemon_.Start({"dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address=1"},
                     options)) {
    error_ = "cannot start dbus-daemon: " + daemon_.Error();
    return false;
  }
  address_ = FirstLine(daemon_, &error_);
  if (address_.empty()) {
    Stop();
    return false;
  }
  return true;
}

void SessionBus::Stop() {
  if (daemon_.IsStarted()) {
    daemon_.Terminate(std::chrono::seconds(5));
  }
}

}  // namespace test_support
