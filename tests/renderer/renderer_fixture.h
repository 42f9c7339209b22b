// Runs zemor_dev_runner (or the desktop program) in the renderer namespace of a fresh namespace
// pair and drives it, as a controller would, from the calling thread moved into the controller
// namespace.
#ifndef TESTS_RENDERER_RENDERER_FIXTURE_H_
#define TESTS_RENDERER_RENDERER_FIXTURE_H_

#include <memory>
#include <optional>
#include <string>

#include "tests/support/netns_runner_fixture.h"
#include "tests/support/paths.h"
#include "tests/support/upnp_control_point.h"

namespace renderer_test {

using test_support::EventNotification;
using test_support::EventSink;
using test_support::HttpRequest;
using test_support::HttpResponse;
using test_support::Millis;
using test_support::Pairs;
using test_support::ParseLastChange;
using test_support::ParseXml;
using test_support::ResolveUrl;
using test_support::SoapCall;
using test_support::SoapResult;
using test_support::SsdpReply;
using test_support::SsdpSearch;
using test_support::Subscribe;
using test_support::XmlElement;

inline constexpr char kAVT[] = "urn:schemas-upnp-org:service:AVTransport:1";
inline constexpr char kCM[] = "urn:schemas-upnp-org:service:ConnectionManager:1";
inline constexpr char kRCS[] = "urn:schemas-upnp-org:service:RenderingControl:1";

class RendererFixture : public test_support::NetnsRunnerFixture {
 protected:
  RendererFixture();
  ~RendererFixture() override;

  // Brings up the namespaces, starts the runner and discovers it. Fatal failures on error.
  void StartRunner();
  // The same with the desktop program (offscreen, as a throw-away user) in place of the runner;
  // it takes no commands. Skips where no such user can be made.
  void StartProgram();
  // Finds the runner's current renderer by SSDP and reads its description (fills location_,
  // description_ and services_). Fatal failure when it does not answer.
  void Discover();
  // Sends one command over the runner's FIFO and waits for its answer; true when it said "ok".
  bool Command(const std::string& command);
  // The UDN the runner printed last ("uuid:...").
  std::string RunnerUdn() const;

  SoapResult Call(const std::string& serviceType,
                  const std::string& action,
                  const Pairs& args = {});

  std::unique_ptr<test_support::ScopedTempDir> tempDir_;
  std::string fifo_;
  std::string udn_;
};

}  // namespace renderer_test

#endif  // TESTS_RENDERER_RENDERER_FIXTURE_H_
