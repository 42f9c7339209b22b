#include "tests/support/netns_runner_fixture.h"

namespace test_support {

NetnsRunnerFixture::NetnsRunnerFixture() = default;

NetnsRunnerFixture::~NetnsRunnerFixture() {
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
  ASSERT_TRUE(runner_.WaitForOutput(startedLine, Millis(15000)))
      << runner_.Stdout() << runner_.Stderr();
}

bool NetnsRunnerFixture::DiscoverRenderer(const std::string& localAddress, const std::string& udn) {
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

SoapResult NetnsRunnerFixture::CallAction(const std::string& serviceType,
                                          const std::string& action,
                                          const Pairs& args,
                                          Millis timeout) {
  return SoapCall(services_[serviceType].control, serviceType, action, args, timeout);
}

size_t NetnsRunnerFixture::CountInLog(const std::string& text) const {
  return runner_.CountInOutput(text);
}

::testing::AssertionResult NetnsRunnerFixture::WaitForLog(const std::string& text,
                                                          size_t before,
                                                          Millis timeout) {
  if (runner_.WaitForOutputCount(text, before, timeout)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "timed out after " << timeout.count()
                                       << " ms waiting for \"" << text << "\" in the output";
}

}  // namespace test_support
