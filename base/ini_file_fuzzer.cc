// Fuzz target for the INI store: loads the input as a file, saves it, loads the saved file and
// checks that the second load gives what the first one did.
//
// Run (Clang builds): ini_file_fuzzer base/testdata/ini

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "base/ini_file.h"

namespace base {

namespace {

namespace fs = std::filesystem;

// One folder per process, on tmpfs where there is one: every input is saved with fsync.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code error;
    fs::path root = "/dev/shm";
    if (!fs::is_directory(root, error) || access(root.c_str(), W_OK) != 0) {
      root = fs::temp_directory_path(error);
    }
    path_ = root / ("ini_file_fuzzer." + std::to_string(getpid()));
    fs::create_directories(path_, error);
  }
  ~ScratchFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

// What the format cannot carry through a save and a load, so that no exact comparison is
// possible: sections whose names differ only in case (the reload files all their keys under
// the first), names or values with outer white space that survived the trimming order (the
// reload trims again), and keys starting with a control character (the reload fails there).
bool HasUnstableContent(const IniFile& ini) {
  std::set<std::string> folded;
  for (const auto& [name, section] : ini.sections()) {
    if (!folded.insert(Lower(name)).second) {
      return true;
    }
    for (const auto& [key, value] : section.keys) {
      for (std::string_view text : {std::string_view(key), std::string_view(value)}) {
        if (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' ||
                              text.back() == '\t')) {
          return true;
        }
      }
      const auto first = key.empty() ? 0x20 : static_cast<unsigned char>(key[0]);
      const bool c1 = key.size() > 1 && first == 0xC2 &&
                      static_cast<unsigned char>(key[1]) >= 0x80 &&
                      static_cast<unsigned char>(key[1]) <= 0x9F;
      if (first < 0x20 || first == 0x7F || c1) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// Returns an empty string when the round trip holds, else what went wrong.
std::string CheckIniRoundTrip(const uint8_t* data, size_t size) {
  static ScratchFolder folder;
  const fs::path file = folder.path() / "fuzz.ini";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::string problem;
  IniFile first(file);
  first.LoadFile();
  first.SaveFile();
  const std::string saved = ReadBytes(file);

  IniFile second(file);
  const bool secondLoaded = second.LoadFile();
  const IniEncoding expected =
      first.encoding() == IniEncoding::kAnsi ? IniEncoding::kAnsi : IniEncoding::kUtf16Le;
  if (second.encoding() != expected) {
    problem = "saved file has encoding " + std::to_string(static_cast<int>(second.encoding()));
  } else if (!HasUnstableContent(first)) {
    if (secondLoaded != !first.sections().empty()) {
      problem = "reload result differs";
    } else if (second.header_comments() != first.header_comments()) {
      problem = "header comments differ after reload";
    } else if (second.sections().size() != first.sections().size()) {
      problem = "section count differs after reload";
    } else {
      for (auto a = first.sections().begin(), b = second.sections().begin();
           problem.empty() && a != first.sections().end(); ++a, ++b) {
        if (a->first != b->first || a->second.keys != b->second.keys ||
            a->second.comments != b->second.comments) {
          problem = "section [" + a->first + "] differs after reload";
        }
      }
    }
    if (problem.empty()) {
      second.SaveFile();
      if (ReadBytes(file) != saved) {
        problem = "second save differs from the first";
      }
    }
  }
  std::error_code error;
  fs::remove(file, error);
  return problem;
}

}  // namespace base

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string problem = base::CheckIniRoundTrip(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "INI round trip: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
