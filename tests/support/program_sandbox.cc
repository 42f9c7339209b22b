/*
 * Pairs a throw-away user with a namespace pair: availability needs both, and Up checks the user
 * before bringing up the namespaces.
 */
#include "tests/support/program_sandbox.h"

namespace test_support {

bool ProgramSandbox::IsAvailable(std::string* whyNot) {
  return NetnsPair::IsAvailable(whyNot) && ScopedUser::IsAvailable(whyNot);
}

bool ProgramSandbox::Up() {
  if (!user_.ok()) {
    error_ = "cannot make the test user";
    return false;
  }
  if (!net_.Up()) {
    error_ = net_.Error();
    return false;
  }
  return true;
}

ProcessOptions ProgramSandbox::Options(const std::vector<std::string>& env) const {
  ProcessOptions options;
  options.netns = net_.RendererNs();
  options.env = user_.Env();
  // Caller entries come last, so BuildEnv lets them replace a same-named user variable such as
  // HOME.
  options.env.insert(options.env.end(), env.begin(), env.end());
  return options;
}

}  // namespace test_support
