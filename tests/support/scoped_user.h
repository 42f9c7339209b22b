// A throw-away user for one test's runs of the desktop program. The program keeps its instance
// locks and its window block per user under fixed names (/dev/shm/<name>.<uid>), and ends other
// processes of its name owned by the same user; run as a uid of its own, a test's copies never
// meet the developer's program, another test's or a parallel run's. The user gets a private home
// with its own XDG data, config, cache and runtime folders. Needs root (the tests that use it run
// in network namespaces anyway); IsAvailable() says why not.
#ifndef TESTS_SUPPORT_SCOPED_USER_H_
#define TESTS_SUPPORT_SCOPED_USER_H_

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/paths.h"

namespace test_support {

class ScopedUser {
 public:
  // Effective root and `setpriv` on $PATH.
  static bool IsAvailable(std::string* whyNot = nullptr);

  // Picks a uid unique to this process and object (far above real users) and makes its home.
  ScopedUser();
  // Removes the user's shared-memory segments and its home.
  ~ScopedUser();
  ScopedUser(const ScopedUser&) = delete;
  ScopedUser& operator=(const ScopedUser&) = delete;

  bool ok() const { return ok_; }
  uid_t uid() const { return uid_; }
  const std::filesystem::path& home() const { return home_.path(); }

  // HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR, as "NAME=value".
  std::vector<std::string> Env() const;
  // `argv` run as this user (through setpriv, groups cleared).
  std::vector<std::string> Command(const std::vector<std::string>& argv) const;
  // Hands `path` (recursively) to this user, e.g. a folder the program writes into.
  bool Own(const std::filesystem::path& path) const;
  // Runs `fn` in a forked child that has become this user; its result is the child's exit code
  // (-1 when the child could not be made or did not exit normally). For checks of the user's
  // locks and blocks through the program's own code. Keep `fn` small: it runs after fork().
  int RunAs(const std::function<int()>& fn) const;

 private:
  uid_t uid_ = 0;
  ScopedTempDir home_{"zemor-user"};
  bool ok_ = false;
};

}  // namespace test_support

#endif  // TESTS_SUPPORT_SCOPED_USER_H_
