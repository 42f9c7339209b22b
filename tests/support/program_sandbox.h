// Where a test runs the desktop program: as a throw-away user (its instance locks and files
// apart from everyone else's) in the renderer namespace of a fresh namespace pair (it serves
// UPnP). Needs root; the macro below skips a test that cannot have it.
//
//   ZEMOR_SKIP_IF_NO_PROGRAM_SANDBOX();
//   test_support::ProgramSandbox sandbox;
//   ASSERT_TRUE(sandbox.Up()) << sandbox.Error();
//   program.Start(sandbox.Command({path}), sandbox.Options({"QT_QPA_PLATFORM=offscreen"}));
//
// Used from one thread.
#ifndef TESTS_SUPPORT_PROGRAM_SANDBOX_H_
#define TESTS_SUPPORT_PROGRAM_SANDBOX_H_

#include <string>
#include <vector>

#include "tests/support/netns.h"
#include "tests/support/process.h"
#include "tests/support/scoped_user.h"

namespace test_support {

class ProgramSandbox {
 public:
  // Namespaces can be made and programs run as another user; otherwise `whyNot` says why.
  static bool IsAvailable(std::string* whyNot = nullptr);

  // Makes the user's home and the namespaces. False on failure (Error() says why).
  bool Up();

  // Runs in the renderer namespace with the user's environment plus `env` ("NAME=value").
  ProcessOptions Options(const std::vector<std::string>& env = {}) const;
  // `argv` run as the user.
  std::vector<std::string> Command(const std::vector<std::string>& argv) const {
    return user_.Command(argv);
  }

  const ScopedUser& user() const { return user_; }
  NetnsPair& net() { return net_; }
  const std::string& Error() const { return error_; }

 private:
  ScopedUser user_;
  NetnsPair net_;
  std::string error_;
};

}  // namespace test_support

#define ZEMOR_SKIP_IF_NO_PROGRAM_SANDBOX()                                     \
  do {                                                                         \
    std::string zemorSandboxWhyNot;                                            \
    if (!::test_support::ProgramSandbox::IsAvailable(&zemorSandboxWhyNot)) {   \
      GTEST_SKIP() << "needs namespaces and a throw-away user (run as root): " \
                   << zemorSandboxWhyNot;                                      \
    }                                                                          \
  } while (0)

#endif  // TESTS_SUPPORT_PROGRAM_SANDBOX_H_
