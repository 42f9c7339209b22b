// Tests that multicast or serve on the network run inside a pair of network namespaces made by
// scripts/netns.sh: "zemor-<id>-renderer" and "zemor-<id>-controller", joined by a veth pair
// (renderer vren0 192.0.2.1/24, controller vctl0 192.0.2.2/24), multicast on, a 239.0.0.0/8
// route, no default route. An optional second pair (vren1 198.51.100.1/24 <-> vctl1
// 198.51.100.2/24) and extra renderer addresses can be added while the test runs.
//
//   TEST(MyTest, Discovery) {
//     ZEMOR_SKIP_IF_NO_NETNS();
//     test_support::NetnsPair net;
//     ASSERT_TRUE(net.Up()) << net.Error();
//     std::thread server([&] { ASSERT_TRUE(test_support::EnterNetns(net.RendererNs())); ... });
//     auto r = test_support::RunIn(net.ControllerNs(), {"gssdp-discover", "-i", "vctl0", ...});
//   }
//
// A NetnsPair is used from one thread; EnterNetns() affects only the calling thread.
#ifndef TESTS_SUPPORT_NETNS_H_
#define TESTS_SUPPORT_NETNS_H_

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace test_support {

class NetnsPair {
 public:
  static constexpr const char* kRendererDev = "vren0";
  static constexpr const char* kControllerDev = "vctl0";
  static constexpr const char* kRendererAddr = "192.0.2.1";
  static constexpr const char* kControllerAddr = "192.0.2.2";
  static constexpr const char* kRendererDev2 = "vren1";
  static constexpr const char* kControllerDev2 = "vctl1";
  static constexpr const char* kRendererAddr2 = "198.51.100.1";
  static constexpr const char* kControllerAddr2 = "198.51.100.2";
  static constexpr int kPrefixLen = 24;

  // True when this process can create namespaces: effective root, `ip` and the harness script
  // present, and the kernel lets it make a network namespace. Otherwise `whyNot` says what is
  // missing.
  static bool IsAvailable(std::string* whyNot = nullptr);

  // Picks an id unique to this process and object ("t<pid>n<counter>"); nothing is created yet.
  NetnsPair();
  // Removes the namespaces if Up() made them.
  ~NetnsPair();
  NetnsPair(const NetnsPair&) = delete;
  NetnsPair& operator=(const NetnsPair&) = delete;

  // Creates the namespaces (recorded with this process as owner, so `netns.sh prune` cleans
  // up after a crashed test). False on failure; Error() has the script's output.
  bool Up();
  // Removes them (and anything still running inside). Idempotent.
  bool Down();
  bool IsUp() const { return up_; }

  bool AddInterface();
  bool RemoveInterface();
  // Adds/removes an IPv4 address ("192.0.2.10/24") in the renderer namespace; `dev` defaults to
  // vren0.
  bool AddAddress(const std::string& cidr, const std::string& dev = "");
  bool RemoveAddress(const std::string& cidr, const std::string& dev = "");
  bool SetLink(bool up, const std::string& dev = "");

  const std::string& id() const { return id_; }
  std::string RendererNs() const;
  std::string ControllerNs() const;

  RunResult RunInRenderer(const std::vector<std::string>& argv,
                          std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  RunResult RunInController(const std::vector<std::string>& argv,
                            std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

  // Output of the last failed harness command.
  const std::string& Error() const { return error_; }

 private:
  bool Script(const std::vector<std::string>& args);

  std::string id_;
  bool up_ = false;
  std::string error_;
};

// Moves the calling thread (only) into the named network namespace. Sockets it creates from
// then on live there. Needs CAP_SYS_ADMIN.
bool EnterNetns(const std::string& name, std::string* error = nullptr);

// Enters a namespace for the lifetime of the object and returns the thread to its previous
// namespace afterwards.
class ScopedNetns {
 public:
  explicit ScopedNetns(const std::string& name);
  ~ScopedNetns();
  ScopedNetns(const ScopedNetns&) = delete;
  ScopedNetns& operator=(const ScopedNetns&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  int previous_ = -1;
  bool ok_ = false;
  std::string error_;
};

}  // namespace test_support

// Skips the current test, with the reason, when namespaces cannot be made (not root, no `ip`).
#define ZEMOR_SKIP_IF_NO_NETNS()                                                      \
  do {                                                                                \
    std::string zemorNetnsWhyNot;                                                     \
    if (!::test_support::NetnsPair::IsAvailable(&zemorNetnsWhyNot)) {                 \
      GTEST_SKIP() << "needs network namespaces (run as root): " << zemorNetnsWhyNot; \
    }                                                                                 \
  } while (0)

#endif  // TESTS_SUPPORT_NETNS_H_
