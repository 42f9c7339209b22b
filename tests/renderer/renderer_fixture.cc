/*
 * Starts either the development runner, with a fake player and a control FIFO in a temporary
 * directory, or the desktop program, from the controller side, then finds the renderer over SSDP
 * and keeps its UDN in udn_. StartRunner or StartProgram must come first: Command writes to the
 * FIFO path only StartRunner sets, Discover searches for udn_, and Call forwards to CallAction.
 */
#include "tests/renderer/renderer_fixture.h"

namespace renderer_test {

RendererFixture::RendererFixture() = default;

RendererFixture::~RendererFixture() = default;

void RendererFixture::StartRunner() {
  ASSERT_NO_FATAL_FAILURE(EnterController());
  // tempDir_ keeps the directory holding the "control" FIFO for the fixture's lifetime.
  tempDir_ = std::make_unique<test_support::ScopedTempDir>("zemor-renderer-test");
  ASSERT_TRUE(tempDir_->IsValid());
  fifo_ = (tempDir_->path() / "control").string();
  std::string runnerPath = (test_support::BinaryDir() / "bin" / "zemor_dev_runner").string();
  ASSERT_NO_FATAL_FAILURE(StartInRenderer({runnerPath, "--fake-player", "--control", fifo_}, {},
                                          "zemor_dev_runner: started"));
  udn_ = RunnerUdn();
  ASSERT_FALSE(udn_.empty()) << runner_.Stdout();
  Discover();
}

void RendererFixture::StartProgram() {
  ASSERT_NO_FATAL_FAILURE(EnterController());
  tempDir_ = std::make_unique<test_support::ScopedTempDir>("zemor-renderer-test");
  ASSERT_TRUE(tempDir_->IsValid());
  ASSERT_NO_FATAL_FAILURE(StartDesktopProgram(tempDir_->path()));
  // The desktop program may mark the test skipped; nothing after this applies then.
  if (IsSkipped()) {
    return;
  }
  // The program's renderer is the only one in the namespaces.
  ASSERT_TRUE(DiscoverRenderer(test_support::NetnsPair::kControllerAddr)) << runner_.Stderr();
  std::optional<XmlElement> root = ParseXml(description_);
  ASSERT_TRUE(root && root->Child("device"));
  // The UDN comes from the description here, not from the runner's stdout as in StartRunner.
  udn_ = root->Child("device")->ChildText("UDN");
}

void RendererFixture::Discover() {
  ASSERT_TRUE(DiscoverRenderer(test_support::NetnsPair::kControllerAddr, udn_))
      << "no SSDP answer from " << udn_;
}

bool RendererFixture::Command(const std::string& command) {
  // fifo_ is set only by StartRunner, so commands need the development runner.
  return DevRunnerCommand(fifo_, command);
}

std::string RendererFixture::RunnerUdn() const {
  std::string out = runner_.Stdout();
  static constexpr char kPrefix[] = "zemor_dev_runner: renderer ";
  // rfind takes the latest announcement, so after "start-service" the new UDN is returned.
  size_t pos = out.rfind(kPrefix);
  if (pos == std::string::npos) {
    return "";
  }
  // sizeof counts the terminating NUL, hence the - 1.
  pos += sizeof(kPrefix) - 1;
  // Takes the text up to the next space, or to the end when there is none; "zemor_dev_runner:
  // renderer X more" yields "X".
  return out.substr(pos, out.find(' ', pos) - pos);
}

SoapResult RendererFixture::Call(const std::string& serviceType,
                                 const std::string& action,
                                 const Pairs& args) {
  return CallAction(serviceType, action, args);
}

}  // namespace renderer_test
