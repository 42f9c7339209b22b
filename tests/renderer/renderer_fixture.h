// Runs zemor_dev_runner in the renderer namespace of a fresh namespace pair and drives it, as a
// controller would, from the calling thread moved into the controller namespace.
#ifndef TESTS_RENDERER_RENDERER_FIXTURE_H_
#define TESTS_RENDERER_RENDERER_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "tests/renderer/upnp_test_client.h"
#include "tests/support/netns.h"
#include "tests/support/paths.h"
#include "tests/support/process.h"

namespace renderer_test {

inline constexpr char kAVT[] = "urn:schemas-upnp-org:service:AVTransport:1";
inline constexpr char kCM[] = "urn:schemas-upnp-org:service:ConnectionManager:1";
inline constexpr char kRCS[] = "urn:schemas-upnp-org:service:RenderingControl:1";

struct ServiceUrls {
  std::string scpd;
  std::string control;
  std::string event;
};

class RendererFixture : public testing::Test {
 protected:
  RendererFixture();
  ~RendererFixture() override;

  // Brings up the namespaces, starts the runner and discovers it. Fatal failures on error.
  void StartRunner();
  // Finds the runner's current renderer by SSDP and reads its description (fills location_,
  // description_ and urls_).
  void Discover();
  // Sends one command over the runner's FIFO and waits for its answer; true when it said "ok".
  bool Command(const std::string& command);
  // Waits until `text` occurs in the runner's output more often than `before` times.
  bool WaitForLog(const std::string& text, size_t before, Millis timeout = Millis(5000));
  size_t CountInLog(const std::string& text) const;
  // The UDN the runner printed last ("uuid:...").
  std::string RunnerUdn() const;

  SoapResult Call(const std::string& serviceType,
                  const std::string& action,
                  const Pairs& args = {});

  test_support::NetnsPair net_;
  std::unique_ptr<test_support::ScopedTempDir> tempDir_;
  std::string fifo_;
  test_support::Process runner_;
  std::unique_ptr<test_support::ScopedNetns> inController_;
  std::string udn_;
  std::string location_;
  std::string description_;
  std::map<std::string, ServiceUrls> urls_;  // By service type.
};

}  // namespace renderer_test

#endif  // TESTS_RENDERER_RENDERER_FIXTURE_H_
