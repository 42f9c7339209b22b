#include "tests/renderer/renderer_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

namespace renderer_test {

RendererFixture::RendererFixture() = default;

RendererFixture::~RendererFixture() {
  if (runner_.IsRunning()) {
    runner_.Terminate(Millis(5000));
  }
  inController_.reset();
}

void RendererFixture::StartRunner() {
  ASSERT_TRUE(net_.Up()) << net_.Error();
  tempDir_ = std::make_unique<test_support::ScopedTempDir>("zemor-renderer-test");
  ASSERT_TRUE(tempDir_->IsValid());
  fifo_ = (tempDir_->path() / "control").string();
  std::string runnerPath = (test_support::BinaryDir() / "bin" / "zemor_dev_runner").string();
  test_support::ProcessOptions options;
  options.netns = net_.RendererNs();
  ASSERT_TRUE(runner_.Start({runnerPath, "--fake-player", "--control", fifo_}, options))
      << runner_.Error();
  ASSERT_TRUE(runner_.WaitForOutput("zemor_dev_runner: started", Millis(15000)))
      << runner_.Stdout() << runner_.Stderr();
  udn_ = RunnerUdn();
  ASSERT_FALSE(udn_.empty()) << runner_.Stdout();
  inController_ = std::make_unique<test_support::ScopedNetns>(net_.ControllerNs());
  ASSERT_TRUE(inController_->ok()) << inController_->error();
  Discover();
}

void RendererFixture::Discover() {
  location_.clear();
  // The stack may still be announcing itself: search a few times.
  for (int attempt = 0; attempt < 5 && location_.empty(); ++attempt) {
    for (const SsdpReply& reply :
         SsdpSearch(test_support::NetnsPair::kControllerAddr,
                    "urn:schemas-upnp-org:device:MediaRenderer:1", 1, Millis(1500))) {
      if (reply.Header("usn").rfind(udn_ + "::", 0) == 0) {
        location_ = reply.Header("location");
      }
    }
  }
  ASSERT_FALSE(location_.empty()) << "no SSDP answer from " << udn_;
  HttpResponse response = HttpRequest(location_, "GET");
  ASSERT_EQ(response.status, 200) << response.error;
  description_ = response.body;
  std::optional<XmlElement> root = ParseXml(description_);
  ASSERT_TRUE(root);
  const XmlElement* device = root->Child("device");
  ASSERT_NE(device, nullptr);
  const XmlElement* services = device->Child("serviceList");
  ASSERT_NE(services, nullptr);
  urls_.clear();
  for (const XmlElement* service : services->Children("service")) {
    urls_[service->ChildText("serviceType")] = {
        ResolveUrl(location_, service->ChildText("SCPDURL")),
        ResolveUrl(location_, service->ChildText("controlURL")),
        ResolveUrl(location_, service->ChildText("eventSubURL"))};
  }
}

bool RendererFixture::Command(const std::string& command) {
  std::string ok = "zemor_dev_runner: ok " + command + "\n";
  std::string failed = "zemor_dev_runner: failed " + command + "\n";
  size_t okBefore = CountInLog(ok);
  size_t failedBefore = CountInLog(failed);
  int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open the runner's FIFO";
    return false;
  }
  std::string line = command + "\n";
  bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  close(fd);
  if (!written) {
    ADD_FAILURE() << "cannot write to the runner's FIFO";
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + Millis(15000);
  while (std::chrono::steady_clock::now() < deadline) {
    if (CountInLog(ok) > okBefore) {
      return true;
    }
    if (CountInLog(failed) > failedBefore) {
      return false;
    }
    std::this_thread::sleep_for(Millis(20));
  }
  ADD_FAILURE() << "no answer to '" << command << "'";
  return false;
}

size_t RendererFixture::CountInLog(const std::string& text) const {
  return runner_.CountInOutput(text);
}

bool RendererFixture::WaitForLog(const std::string& text, size_t before, Millis timeout) {
  return runner_.WaitForOutputCount(text, before, timeout);
}

std::string RendererFixture::RunnerUdn() const {
  std::string out = runner_.Stdout();
  static constexpr char kPrefix[] = "zemor_dev_runner: renderer ";
  size_t pos = out.rfind(kPrefix);
  if (pos == std::string::npos) {
    return "";
  }
  pos += sizeof(kPrefix) - 1;
  return out.substr(pos, out.find(' ', pos) - pos);
}

SoapResult RendererFixture::Call(const std::string& serviceType,
                                 const std::string& action,
                                 const Pairs& args) {
  return SoapCall(urls_[serviceType].control, serviceType, action, args);
}

}  // namespace renderer_test
