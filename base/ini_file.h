#ifndef BASE_INI_FILE_H_
#define BASE_INI_FILE_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

// One "[section]" of an INI file: its keys in name order and its comment lines.
struct IniSection {
  std::map<std::string, std::string> keys;
  std::vector<std::string> comments;
};

// Text encoding of an INI file on disk. The values are the ones stored files and callers know.
enum class IniEncoding : int32_t {
  kAnsi = 0,     // The locale's character set (UTF-8 where the locale is plain ASCII).
  kUtf16Le = 1,  // Byte-order mark FF FE.
  kUtf8 = 2,     // Byte-order mark EF BB BF.
};

// UTF-8 text as UTF-16LE bytes (surrogate pairs above U+FFFF); each ill-formed byte becomes
// U+FFFD.
std::string Utf8ToUtf16Le(std::string_view s);

// The program's own small INI store. LoadFile() reads a whole file into memory (adding to what
// is already there), the getters and setters work on memory, and SaveFile() writes the whole
// file back, keeping comments and the file's encoding: a file read as UTF-8 or UTF-16LE is
// written as UTF-16LE with a byte-order mark, anything else as ANSI; lines end with "\r\n".
//
// Section and key names are matched without regard to the case of ASCII letters; a new key is
// stored under exactly the name given. Text in memory is UTF-8.
//
// A missing file whose "<file>.bak" companion exists is restored from it on load; the store
// never writes the companion. A save replaces the file atomically (temporary file in the same
// folder, flushed, then renamed over it), so a failed save leaves the old file as it was.
// Failures are silent, apart from the line a failing load prints to standard output.
//
// Not thread-safe: use an instance from one thread at a time.
class IniFile {
 public:
  IniFile();
  explicit IniFile(const std::filesystem::path& path);
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;
  virtual ~IniFile();

  // Stores `path`; when it is not empty, the backup path becomes `path` + ".bak".
  void SetPath(const std::filesystem::path& path);

  // Reads the file into memory without clearing what is there. Returns true when at least one
  // section exists afterwards; false when none does, or when a line starts with a control
  // character (the load stops there, keeping what came before, and prints
  // "Failing on char <code>").
  bool LoadFile();
  // Reads like LoadFile() but leaves the disk exactly as it is: no restore from the backup, no
  // permission change. For files that other programs own (the main client's INI files).
  bool ReadFile();

  // Writes the whole store to the file. Does nothing when the path is empty.
  void SaveFile();

  // The value of `key` in `section`, or `defaultValue` when the section or the key is missing.
  std::string GetString(std::string_view section,
                        std::string_view key,
                        std::string_view defaultValue) const;
  // The value converted like C's atoi (leading white space, sign, digits; a non-numeric value
  // gives 0, an out-of-range one the nearest 32-bit limit).
  int32_t GetInt(std::string_view section, std::string_view key, int32_t defaultValue) const;

  // Stores `value` under exactly `key` in the first section whose name matches `section`,
  // creating the section under the given name when none does. Always returns true.
  bool SetString(std::string_view section, std::string_view key, std::string_view value);
  bool SetInt(std::string_view section, std::string_view key, int32_t value);

  const std::filesystem::path& path() const { return path_; }
  const std::filesystem::path& backup_path() const { return backupPath_; }
  IniEncoding encoding() const { return encoding_; }
  const std::map<std::string, IniSection>& sections() const { return sections_; }
  const std::vector<std::string>& header_comments() const { return headerComments_; }

  // Uses `charset` (an iconv name) for ANSI files instead of the locale's character set.
  void SetAnsiCharsetForTesting(std::string charset) { ansiCharsetOverride_ = std::move(charset); }

 private:
  // Returns false when the line fails the load.
  bool ParseLine(std::string_view line, std::string& currentSection);
  // The first section, in name order, whose name matches `name`.
  IniSection* FindSection(std::string_view name);
  const IniSection* FindSection(std::string_view name) const;
  std::string ComposeText() const;
  std::string AnsiCharset() const;

  const bool foldCase_ = true;
  std::filesystem::path path_;
  std::filesystem::path backupPath_;
  std::map<std::string, IniSection> sections_;
  std::vector<std::string> headerComments_;
  IniEncoding encoding_ = IniEncoding::kAnsi;
  std::optional<std::string> ansiCharsetOverride_;
};

}  // namespace base

#endif  // BASE_INI_FILE_H_
