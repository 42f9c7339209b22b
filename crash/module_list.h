// The modules (executable and shared libraries) mapped into a process, read from
// /proc/<pid>/maps, with the GNU build-id of each file. Used by the crash helper while the
// crashed process waits for it. Any thread.
#ifndef CRASH_MODULE_LIST_H_
#define CRASH_MODULE_LIST_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace crash {

struct Module {
  uint64_t base = 0;  // where the file's first page (its ELF header) is mapped
  uint64_t size = 0;  // up to the end of the file's last mapping
  std::string path;   // as the maps file shows it
  std::vector<uint8_t> buildId;

  bool Contains(uint64_t address) const { return address >= base && address - base < size; }
  // The last path component, e.g. "MSHTML.DLL".
  std::string BaseName() const;
};

// One entry per mapped file whose mapping at file offset 0 exists, in address order; files that
// are not ELF are left out, and so are the vdso and anonymous mappings. Build-ids are read from
// the files (empty when a file cannot be read). `executablePath` (the process's /proc/<pid>/exe)
// goes first when it is listed.
std::vector<Module> ParseModules(std::string_view maps, std::string_view executablePath);
std::vector<Module> ReadModules(pid_t pid);

// The first module holding `address`, or null.
const Module* FindModule(const std::vector<Module>& modules, uint64_t address);

// The GNU build-id note of an ELF file; empty when absent or unreadable.
std::vector<uint8_t> ReadBuildId(const std::string& path);

// One line of a maps file.
struct MapsLine {
  uint64_t start = 0;
  uint64_t end = 0;
  std::string perms;  // "r-xp"
  uint64_t offset = 0;
  std::string path;  // empty for anonymous memory
};
std::vector<MapsLine> ParseMapsLines(std::string_view maps);

// The text of a (proc) file, read to its end; empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace crash

#endif  // CRASH_MODULE_LIST_H_
