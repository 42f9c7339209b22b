/*
 * Supplies the shared steps of end-to-end tests: making a program's home and environment, moving
 * the test thread into the controller namespace, starting a runner in the renderer namespace and
 * waiting for a start line, then discovering the renderer and driving it. Whether the runner is up
 * is judged from its standard output alone, through CountInLog(), WaitForLog() and
 * DevRunnerCommand(). A test calls EnterController() before starting the runner, because the
 * namespaces are brought up there. DiscoverRenderer() must succeed before CallAction(), which
 * looks up the control URL it stored.
 */
#include "tests/support/netns_runner_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include "tests/support/paths.h"
#include "tests/support/wait_until.h"

namespace test_support {

std::vector<std::string> MakeProgramHome(const std::filesystem::path& home) {
  namespace fs = std::filesystem;
  for (const char* sub : {"data", "cache", "config", "runtime"}) {
    fs::create_directories(home / sub);
  }
  // Leaves the runtime folder readable only by its owner (0700), as XDG_RUNTIME_DIR expects.
  fs::permissions(home / "runtime", fs::perms::owner_all);
  return {
      "HOME=" + home.string(),
      "XDG_DATA_HOME=" + (home / "data").string(),
      "XDG_CACHE_HOME=" + (home / "cache").string(),
      "XDG_CONFIG_HOME=" + (home / "config").string(),
      "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
  };
}

NetnsRunnerFixture::NetnsRunnerFixture() = default;

NetnsRunnerFixture::~NetnsRunnerFixture() {
  // Ends the runner while its namespace still exists, then returns the test thread to its earlier
  // namespace before net_ removes the pair.
  EndRunner();
  inController_.reset();
}

void NetnsRunnerFixture::EndRunner() {
  if (runner_.IsRunning()) {
    runner_.Terminate(Millis(10000));
  }
}

void NetnsRunnerFixture::EnterController() {
  ASSERT_TRUE(net_.Up()) << net_.Error();
  inController_ = std::make_unique<ScopedNetns>(net_.ControllerNs());
  ASSERT_TRUE(inController_->ok()) << inController_->error();
}

void NetnsRunnerFixture::StartInRenderer(const std::vector<std::string>& argv,
                                         const std::vector<std::string>& env,
                                         const std::string& startedLine) {
  ProcessOptions options;
  options.netns = net_.RendererNs();
  options.env = env;
  ASSERT_TRUE(runner_.Start(argv, options)) << runner_.Error();
  // A runner that never prints `startedLine` within 15 s fails here with all its output so far.
  ASSERT_TRUE(runner_.WaitForOutput(startedLine, Millis(15000)))
      << runner_.Stdout() << runner_.Stderr();
}

void NetnsRunnerFixture::StartDesktopProgram(const std::filesystem::path& home,
                                             const std::vector<std::string>& args,
                                             const std::vector<std::string>& env) {
  std::string why;
  if (!ScopedUser::IsAvailable(&why)) {
    // Returns from this helper only; its caller does not start the program.
    GTEST_SKIP() << why;
  }
  std::vector<std::string> fullEnv = MakeProgramHome(home);
  // Fixed entries come after the home entries and before the caller's `env`.
  fullEnv.insert(fullEnv.end(), {"QT_QPA_PLATFORM=offscreen", "SDL_AUDIODRIVER=dummy"});
  // Later entries win: callers may choose another audio driver.
  fullEnv.insert(fullEnv.end(), env.begin(), env.end());
  user_ = std::make_unique<ScopedUser>();
  // The throw-away user must own `home`, or the program could not write its XDG folders.
  ASSERT_TRUE(user_->ok() && user_->Own(home));
  std::vector<std::string> argv = {(BinaryDir() / "bin" / "zemor_dlna").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  ASSERT_NO_FATAL_FAILURE(
      StartInRenderer(user_->Command(argv), fullEnv, "DesktopFrontEnd::CreateMainWindow(){"));
}

bool NetnsRunnerFixture::DiscoverRenderer(const std::string& localAddress, const std::string& udn) {
  // Cleared first, so after a failed search the fields are empty rather than holding an earlier
  // renderer.
  location_.clear();
  description_.clear();
  services_.clear();
  std::optional<DeviceDescription> found = FindRenderer(
      localAddress, [&](const DeviceDescription& d) { return udn.empty() || d.udn == udn; });
  if (!found) {
    return false;
  }
  location_ = found->location;
  description_ = found->xml;
  services_ = found->services;
  return true;
}

bool NetnsRunnerFixture::DevRunnerCommand(const std::string& fifo, const std::string& command) {
  const std::string ok = "zemor_dev_runner: ok " + command + "\n";
  const std::string failed = "zemor_dev_runner: failed " + command + "\n";
  // Occurrences before the write are counted so that answers to an earlier identical command are
  // not taken as this one's.
  const size_t okBefore = CountInLog(ok);
  const size_t failedBefore = CountInLog(failed);
  // A write-only, non-blocking open of a FIFO fails when no reader has it open, so a runner that
  // is not listening fails here instead of blocking.
  const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open the runner's FIFO";
    return false;
  }
  const std::string line = command + "\n";
  const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(fd);
  if (!written) {
    ADD_FAILURE() << "cannot write to the runner's FIFO";
    return false;
  }
  // The answer, or a failure if "failed" comes first.
  const bool answered =
      WaitUntil([&] { return CountInLog(ok) > okBefore || CountInLog(failed) > failedBefore; },
                Millis(15000), "an answer to '" + command + "'");
  EXPECT_TRUE(answered) << "no answer to '" << command << "'";
  // The result is false on a timeout and also when "failed" arrived first.
  return answered && CountInLog(ok) > okBefore;
}

SoapResult NetnsRunnerFixture::CallAction(const std::string& serviceType,
                                          const std::string& action,
                                          const Pairs& args,
                                          Millis timeout) {
  // operator[] adds a default entry for a service type that discovery did not find.
  return SoapCall(services_[serviceType].control, serviceType, action, args, timeout);
}

size_t NetnsRunnerFixture::CountInLog(const std::string& text) const {
  return runner_.CountInOutput(text);
}

::testing::AssertionResult NetnsRunnerFixture::WaitForLog(const std::string& text,
                                                          size_t before,
                                                          Millis timeout) {
  // Returned as an AssertionResult so the caller chooses EXPECT or ASSERT and still gets the
  // message.
  if (runner_.WaitForOutputCount(text, before, timeout)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "timed out after " << timeout.count()
                                       << " ms waiting for \"" << text << "\" in the output";
}

}  // namespace test_support
