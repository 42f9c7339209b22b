// A private desktop for tests of tray icons, popups and focus: a virtual X display (Xvfb on a
// free display number) and a private D-Bus session bus. Both are processes the test starts and
// ends by their pid (the destructors do it), so nothing outlives the test and nothing touches
// the user's own session.
//
//   test_support::VirtualDisplay display;
//   ASSERT_TRUE(display.Start()) << display.Error();
//   test_support::SessionBus bus;
//   ASSERT_TRUE(bus.Start()) << bus.Error();
//   program.Start({...}, {.env = display.Env(bus.Address())});
//
// Used from one thread.
#ifndef TESTS_SUPPORT_DESKTOP_SESSION_H_
#define TESTS_SUPPORT_DESKTOP_SESSION_H_

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace test_support {

class VirtualDisplay {
 public:
  VirtualDisplay() = default;
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // True when Xvfb is installed; otherwise `whyNot` says so.
  static bool IsAvailable(std::string* whyNot = nullptr);

  // Starts Xvfb with one `width` x `height` screen on a display number it picks itself, and
  // waits until it accepts clients. False on failure (Error() says why).
  bool Start(int width = 1280, int height = 800);
  // Ends the server (SIGTERM, then SIGKILL). Idempotent.
  void Stop();

  // ":N" once started.
  const std::string& Display() const { return display_; }
  // The environment of a Qt program on this display: DISPLAY, the xcb platform, and the session
  // bus `busAddress` ("disabled:" keeps Qt from starting a bus of its own through dbus-launch).
  std::vector<std::string> Env(const std::string& busAddress = "disabled:") const;
  // Runs a command (xdotool, xprop, ...) on this display, bounded by `timeout`.
  RunResult Run(const std::vector<std::string>& argv,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  const std::string& Error() const { return error_; }

 private:
  Process server_;
  std::string display_;
  std::string error_;
};

class SessionBus {
 public:
  SessionBus() = default;
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // Starts `dbus-daemon --session` and waits for its address. False on failure.
  bool Start();
  void Stop();

  // "unix:path=...,guid=..." once started.
  const std::string& Address() const { return address_; }
  const std::string& Error() const { return error_; }

 private:
  Process daemon_;
  std::string address_;
  std::string error_;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_DESKTOP_SESSION_H_
