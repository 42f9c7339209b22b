// The base of the end-to-end fixtures: a fresh namespace pair, a program (a runner) started in the
// renderer namespace whose output the test reads, and the test thread moved into the controller
// namespace, from where it discovers the renderer and calls its actions like a control point.
// Per-folder fixtures add what only they need (media, the runner's control FIFO, ...).
//
// Thread use: the test thread; the runner's output may be read from any thread.
#ifndef TESTS_SUPPORT_NETNS_RUNNER_FIXTURE_H_
#define TESTS_SUPPORT_NETNS_RUNNER_FIXTURE_H_

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/netns.h"
#include "tests/support/process.h"
#include "tests/support/scoped_user.h"
#include "tests/support/upnp_control_point.h"

namespace test_support {

// A program's home under `home`: HOME and the XDG data, cache, config and runtime folders (made
// there, the runtime folder private), as "NAME=value" entries for its environment.
std::vector<std::string> MakeProgramHome(const std::filesystem::path& home);

class NetnsRunnerFixture : public testing::Test {
 protected:
  NetnsRunnerFixture();
  ~NetnsRunnerFixture() override;

  // Brings the namespaces up and moves the test thread into the controller namespace. Fatal
  // failures on error.
  void EnterController();
  // Starts `argv` in the renderer namespace with `env` added and waits until its standard output
  // shows `startedLine`. Fatal failures on error.
  void StartInRenderer(const std::vector<std::string>& argv,
                       const std::vector<std::string>& env,
                       const std::string& startedLine);
  // Starts the desktop program (bin/zemor_dlna with `args`, offscreen) in the renderer namespace
  // as a throw-away user who owns `home` (its XDG folders are made there), and waits for its main
  // window. Skips the test (GTEST_SKIP) where no such user can be made; fatal failures on error.
  void StartDesktopProgram(const std::filesystem::path& home,
                           const std::vector<std::string>& args = {},
                           const std::vector<std::string>& env = {});
  // Whether the runner is the desktop program.
  bool RunsDesktopProgram() const { return user_ != nullptr; }
  // Finds a renderer by SSDP from `localAddress` (whose UDN is `udn`, when given) and fills
  // location_, description_ and services_. False when none answered.
  bool DiscoverRenderer(const std::string& localAddress, const std::string& udn = "");

  // Sends one command line to the development runner's FIFO and waits for its answer; true when
  // it said "ok". Non-fatal failures when the FIFO cannot be written or no answer comes.
  bool DevRunnerCommand(const std::string& fifo, const std::string& command);

  // A SOAP action on the discovered renderer's service.
  SoapResult CallAction(const std::string& serviceType,
                        const std::string& action,
                        const Pairs& args,
                        Millis timeout = Millis(5000));

  // Ends the runner (TERM, then KILL after 10 s) if it still runs.
  void EndRunner();

  // How often `text` occurs in the runner's output, and a bounded wait until it occurs more
  // often than `before` times.
  size_t CountInLog(const std::string& text) const;
  ::testing::AssertionResult WaitForLog(const std::string& text,
                                        size_t before,
                                        Millis timeout = Millis(5000));

  NetnsPair net_;
  Process runner_;
  std::unique_ptr<ScopedUser> user_;  // The desktop program's user.
  std::unique_ptr<ScopedNetns> inController_;
  std::string location_;
  std::string description_;
  std::map<std::string, ServiceUrls> services_;  // By service type.
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_NETNS_RUNNER_FIXTURE_H_
