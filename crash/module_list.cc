#include "crash/module_list.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

namespace crash {

namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

// A fixed-width read of a hexadecimal field; advances `text`.
uint64_t TakeHex(std::string_view& text) {
  uint64_t value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  text.remove_prefix(static_cast<size_t>(result.ptr - text.data()));
  return value;
}

std::string_view TakeField(std::string_view& text) {
  size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    text = {};
    return {};
  }
  text.remove_prefix(start);
  size_t end = text.find(' ');
  std::string_view field = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end);
  return field;
}

bool PreadExactly(int fd, void* data, size_t size, uint64_t offset) {
  return pread(fd, data, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

// Whether the file starts with the ELF magic; nothing when it cannot be opened.
std::optional<bool> IsElf(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  unsigned char magic[SELFMAG];
  bool elf = PreadExactly(fd, magic, sizeof magic, 0) && std::equal(magic, magic + SELFMAG, ELFMAG);
  close(fd);
  return elf;
}

}  // namespace

std::string Module::BaseName() const {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<MapsLine> ParseMapsLines(std::string_view maps) {
  std::vector<MapsLine> lines;
  while (!maps.empty()) {
    size_t end = maps.find('\n');
    std::string_view text = maps.substr(0, end);
    maps.remove_prefix(end == std::string_view::npos ? maps.size() : end + 1);
    MapsLine line;
    line.start = TakeHex(text);
    if (text.empty() || text.front() != '-') {
      continue;
    }
    text.remove_prefix(1);
    line.end = TakeHex(text);
    line.perms = std::string(TakeField(text));
    std::string_view offset = TakeField(text);
    line.offset = TakeHex(offset);
    TakeField(text);  // device
    TakeField(text);  // inode
    size_t pathStart = text.find_first_not_of(' ');
    if (pathStart != std::string_view::npos) {
      line.path = std::string(text.substr(pathStart));
    }
    if (line.end > line.start) {
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

std::vector<Module> ParseModules(std::string_view maps, std::string_view executablePath) {
  std::vector<Module> modules;
  std::vector<MapsLine> lines = ParseMapsLines(maps);
  for (size_t i = 0; i < lines.size(); ++i) {
    const MapsLine& first = lines[i];
    if (first.path.empty() || first.path.front() != '/' || first.offset != 0) {
      continue;
    }
    // The file's later mappings follow, possibly with reserved gaps ("---p", anonymous or not).
    uint64_t end = first.end;
    bool executable = first.perms.size() > 2 && first.perms[2] == 'x';
    for (size_t j = i + 1; j < lines.size(); ++j) {
      if (lines[j].path == first.path && lines[j].offset != 0) {
        end = lines[j].end;
        executable = executable || (lines[j].perms.size() > 2 && lines[j].perms[2] == 'x');
      } else if (!(lines[j].path.empty() && lines[j].perms.rfind("---", 0) == 0)) {
        break;
      }
    }
    std::string file = first.path;
    if (file.size() > kDeletedSuffix.size() &&
        file.compare(file.size() - kDeletedSuffix.size(), kDeletedSuffix.size(), kDeletedSuffix) ==
            0) {
      file.resize(file.size() - kDeletedSuffix.size());
    }
    // Data files are mapped from offset 0 too; a file that cannot be opened any more (deleted,
    // replaced) counts when it holds code.
    std::optional<bool> elf = IsElf(file);
    if (elf ? !*elf : !executable) {
      continue;
    }
    Module module;
    module.base = first.start;
    module.size = end - first.start;
    module.path = first.path;
    module.buildId = ReadBuildId(file);
    modules.push_back(std::move(module));
  }
  auto exe = std::find_if(modules.begin(), modules.end(),
                          [&](const Module& m) { return m.path == executablePath; });
  if (exe != modules.end()) {
    std::rotate(modules.begin(), exe, exe + 1);
  }
  return modules;
}

std::vector<Module> ReadModules(pid_t pid) {
  std::string proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink(proc + "/exe", ec);
  return ParseModules(ReadWholeFile(proc + "/maps"), exe.native());
}

const Module* FindModule(const std::vector<Module>& modules, uint64_t address) {
  for (const Module& module : modules) {
    if (module.Contains(address)) {
      return &module;
    }
  }
  return nullptr;
}

std::vector<uint8_t> ReadBuildId(const std::string& path) {
  std::vector<uint8_t> id;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return id;
  }
  Elf64_Ehdr ehdr;
  if (PreadExactly(fd, &ehdr, sizeof ehdr, 0) &&
      std::equal(ehdr.e_ident, ehdr.e_ident + SELFMAG, ELFMAG) &&
      ehdr.e_ident[EI_CLASS] == ELFCLASS64 && ehdr.e_phentsize == sizeof(Elf64_Phdr)) {
    for (unsigned i = 0; i < ehdr.e_phnum && id.empty(); ++i) {
      Elf64_Phdr phdr;
      if (!PreadExactly(fd, &phdr, sizeof phdr, ehdr.e_phoff + i * sizeof phdr) ||
          phdr.p_type != PT_NOTE || phdr.p_filesz > (1u << 20)) {
        continue;
      }
      std::vector<uint8_t> notes(phdr.p_filesz);
      if (!PreadExactly(fd, notes.data(), notes.size(), phdr.p_offset)) {
        continue;
      }
      // Each note: namesz, descsz, type, then name and desc, each padded to 4 bytes.
      size_t at = 0;
      while (at + sizeof(Elf64_Nhdr) <= notes.size()) {
        Elf64_Nhdr note;
        std::memcpy(&note, notes.data() + at, sizeof note);
        size_t name = at + sizeof note;
        size_t desc = name + ((note.n_namesz + 3u) & ~3u);
        size_t next = desc + ((note.n_descsz + 3u) & ~3u);
        if (next > notes.size()) {
          break;
        }
        if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
            std::memcmp(notes.data() + name, "GNU", 4) == 0) {
          id.assign(notes.begin() + static_cast<ptrdiff_t>(desc),
                    notes.begin() + static_cast<ptrdiff_t>(desc + note.n_descsz));
          break;
        }
        at = next;
      }
    }
  }
  close(fd);
  return id;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace crash
