#ifndef BASE_ATOMIC_FILE_H_
#define BASE_ATOMIC_FILE_H_

#include <filesystem>
#include <string_view>

namespace base {

// Replaces the file at `path` with `bytes`: writes a temporary file beside it, flushes it to disk
// (fsync), renames it over `path` and flushes the folder, so that readers (and a crash) see
// either the old file or the whole new one. A symbolic link is kept and the file it names is
// replaced; a replaced file keeps its permission bits, a new one gets 0666 less the umask. The
// folder must exist. False (and nothing changed) on any failure, or when `path` names something
// other than a regular file. Any thread; concurrent writers of one file leave one of their texts.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace base

#endif  // BASE_ATOMIC_FILE_H_
