/*
 * Computes per-user locations from environment variables, falling back to the password database
 * and fixed defaults, and finds the running executable through the /proc/self/exe link. Each XDG
 * getter passes XdgOr a fallback built on HomeFolder(), so an unset or relative variable yields a
 * path under the home folder. The named files and folders then append fixed components to those
 * homes. None of these functions creates anything.
 */
#include "base/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace base {
namespace {

// An XDG variable counts only when set to an absolute path.
std::filesystem::path XdgOr(const char* variable, const std::filesystem::path& fallback) {
  // A null result means the variable is unset; a relative value such as relative/ignored fails the
  // leading-slash test, and the fallback is returned in both cases.
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') {
    return value;
  }
  return fallback;
}

}  // namespace

std::filesystem::path HomeFolder() {
  // An empty HOME is treated like an unset one. Only then is the password entry of the real user
  // id consulted, and "/" is the last resort.
  if (const char* home = std::getenv("HOME"); home && home[0] != '\0') {
    return home;
  }
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    return pw->pw_dir;
  }
  return "/";
}

std::filesystem::path DataHome() {
  return XdgOr("XDG_DATA_HOME", HomeFolder() / ".local" / "share");
}

std::filesystem::path ConfigHome() {
  return XdgOr("XDG_CONFIG_HOME", HomeFolder() / ".config");
}

std::filesystem::path CacheHome() {
  return XdgOr("XDG_CACHE_HOME", HomeFolder() / ".cache");
}

std::filesystem::path DataFolder() {
  return DataHome() / "ZeMor8";
}

std::filesystem::path RegistryFile() {
  return ConfigHome() / "ZeMor" / "registry.ini";
}

std::filesystem::path AutostartFolder() {
  return ConfigHome() / "autostart";
}

std::filesystem::path RuntimeFolder() {
  // The fallback embeds the numeric real user id, so uid 1000 gets a name ending in 1000 under
  // /tmp. It is only a path and is not created here.
  return XdgOr("XDG_RUNTIME_DIR", "/tmp/zemor-" + std::to_string(getuid()));
}

std::filesystem::path ExecutablePath() {
  std::error_code ec;
  // On failure the error code is set and an empty path is returned, so ExecutableFolder() is empty
  // as well.
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : std::filesystem::path(WithoutDeletedMark(path.string()));
}

std::string WithoutDeletedMark(std::string linkTarget) {
  constexpr std::string_view kDeleted = " (deleted)";
  // The strict size test leaves a target that is only the mark unchanged. Only a trailing mark is
  // cut, so "/opt/a (deleted)" becomes "/opt/a" and a mark in the middle survives.
  if (linkTarget.size() > kDeleted.size() && linkTarget.ends_with(kDeleted)) {
    linkTarget.resize(linkTarget.size() - kDeleted.size());
  }
  return linkTarget;
}

std::filesystem::path ExecutableFolder() {
  return ExecutablePath().parent_path();
}

}  // namespace base
