#ifndef BASE_PATHS_H_
#define BASE_PATHS_H_

#include <filesystem>
#include <string>

namespace base {

// Per-user locations. None of these functions creates a folder.

// $HOME (from the password database when HOME is unset).
std::filesystem::path HomeFolder();
// $XDG_DATA_HOME, default ~/.local/share.
std::filesystem::path DataHome();
// $XDG_CONFIG_HOME, default ~/.config.
std::filesystem::path ConfigHome();
// $XDG_CACHE_HOME, default ~/.cache.
std::filesystem::path CacheHome();
// The data folder shared with the main client: DataHome()/"ZeMor8". The program never creates it.
std::filesystem::path DataFolder();
// The per-user registry file: ConfigHome()/"ZeMor"/"registry.ini".
std::filesystem::path RegistryFile();
// The XDG autostart folder: ConfigHome()/"autostart".
std::filesystem::path AutostartFolder();
// $XDG_RUNTIME_DIR, or a per-user folder under /tmp ("/tmp/zemor-<uid>") when unset.
std::filesystem::path RuntimeFolder();
// The running executable (/proc/self/exe) and its folder; after the binary was replaced on disk
// (an upgrade), still its path, without the kernel's " (deleted)" mark.
std::filesystem::path ExecutablePath();
std::filesystem::path ExecutableFolder();
// The target of a /proc/<pid>/exe link without the " (deleted)" mark the kernel appends once the
// file has been removed or replaced.
std::string WithoutDeletedMark(std::string linkTarget);

}  // namespace base

#endif  // BASE_PATHS_H_
