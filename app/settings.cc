/*
 * Reads and writes the program's settings: ini values in the per-user data folder, the crash
 * reporter's folder from a registry-style ini, and the XDG autostart entry. The autostart
 * functions share a small desktop-entry reader and writer with matching escape and unescape
 * helpers. SetAutorun combines ReadAutorunEntry with Add or Remove, so an entry that already
 * exists is never rewritten. Each call opens its file anew, and nothing is cached between calls.
 */
#include "app/settings.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include <fmt/printf.h>

#include "base/ini_file.h"
#include "base/paths.h"

namespace app {

namespace {

constexpr size_t kMaxPathChars = 260;

// The program's own file: a load may restore it from its backup and make it writable.
std::unique_ptr<base::IniFile> LoadDataIni(const char* fileName) {
  auto ini = std::make_unique<base::IniFile>(base::DataFolder() / fileName);
  ini->LoadFile();
  return ini;
}

// A file the main client owns: read only, never renamed or changed.
std::unique_ptr<base::IniFile> ReadMainClientIni(const char* fileName) {
  auto ini = std::make_unique<base::IniFile>(base::DataFolder() / fileName);
  ini->ReadFile();
  return ini;
}

std::filesystem::path AutorunFile(std::string_view name) {
  return base::AutostartFolder() / (std::string(name) + ".desktop");
}

// Desktop entries escape "\" and control characters in string values.
std::string EscapeValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string UnescapeValue(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone trailing backslash is kept as it is. "\s" becomes a space, and any other escaped
    // character, such as a second backslash, stands for itself.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char next = text[++i];
    switch (next) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        out += next;
    }
  }
  return out;
}

// Cuts UTF-8 text after `maxChars` characters.
std::string CutChars(std::string text, size_t maxChars) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only lead bytes are counted; bytes of the form 10xxxxxx continue a character. The text is
    // cut where character maxChars+1 begins, so no multi-byte character is split. For "héllo" with
    // maxChars 2, 'l' at byte 3 finds chars == 2, and resize(3) leaves "hé".
    if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80 && chars++ == maxChars) {
      text.resize(i);
      break;
    }
  }
  return text;
}

}  // namespace

std::filesystem::path ReadCrashReporterFolder() {
  base::IniFile registry(base::RegistryFile());
  registry.LoadFile();
  return registry.GetString(kZeMorRegistryKey, kZeMor8Value, "");
}

std::optional<std::string> ReadAutorunEntry(std::string_view name) {
  std::ifstream file(AutorunFile(name));
  if (!file) {
    return std::nullopt;
  }
  std::string line;
  bool inMainGroup = false;
  bool hidden = false;
  std::string exec;
  while (std::getline(file, line)) {
    // Lines ending in CRLF lose the CR, so values and group headers compare equal.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (!line.empty() && line.front() == '[') {
      // Only keys inside the [Desktop Entry] group count; any later group header switches them
      // off.
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    size_t eq = line.find('=');
    if (!inMainGroup || eq == std::string::npos) {
      continue;
    }
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') {
      key.pop_back();
    }
    std::string value = line.substr(eq + 1);
    // Leading spaces are trimmed and trailing ones kept. A value made only of spaces becomes
    // empty, because erase(0, npos) clears it.
    value.erase(0, value.find_first_not_of(' '));
    if (key == "Hidden") {
      hidden = value == "true";
    } else if (key == "Exec") {
      exec = UnescapeValue(value);
    }
  }
  // When Hidden appears more than once, the last occurrence wins.
  if (hidden) {
    return std::nullopt;  // A disabled entry counts as none.
  }
  // An entry without an Exec line yields an empty string, which still counts as an existing entry.
  return exec;
}

bool AddAutorunEntry(std::string_view name, std::string_view command) {
  std::error_code ec;
  std::filesystem::create_directories(base::AutostartFolder(), ec);
  std::filesystem::path path = AutorunFile(name);
  std::filesystem::path temp = path;
  // The entry is written to a temporary file and then renamed over the target, so a reader never
  // sees a half-written entry. An existing entry is replaced.
  temp += ".tmp";
  {
    std::ofstream file(temp, std::ios::trunc);
    file << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=" << EscapeValue(name) << "\n"
         << "Exec=" << EscapeValue(command) << "\n";
    // Write errors show up in the stream state only after the flush, so the check comes before the
    // stream closes.
    if (!file.flush()) {
      std::filesystem::remove(temp, ec);
      return false;
    }
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

bool RemoveAutorunEntry(std::string_view name) {
  std::error_code ec;
  // remove reports false both when no file existed and when deletion failed.
  return std::filesystem::remove(AutorunFile(name), ec);
}

std::string AutorunCommand(const std::filesystem::path& executable) {
  // Inside a quoted Exec argument '"', '`', '$' and '\' take a backslash; '%' is doubled
  // everywhere (field codes).
  std::string command = "\"";
  // On POSIX, native() is the narrow byte string, escaped byte by byte.
  for (char c : executable.native()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      command += '\\';
    }
    command += c;
    if (c == '%') {
      command += '%';
    }
  }
  // For "/a b/$x" the result is "\"/a b/\\$x\" -Mini".
  command += "\" -Mini";
  return command;
}

void SetAutorun(bool enable) {
  // A hidden entry counts as missing. Enabling therefore overwrites it with this program's
  // command, and disabling leaves it in place.
  bool exists = ReadAutorunEntry(kAutorunName).has_value();
  if (enable && !exists) {
    AddAutorunEntry(kAutorunName, AutorunCommand(base::ExecutablePath()));
  } else if (!enable && exists) {
    RemoveAutorunEntry(kAutorunName);
  }
}

bool IsAutorunEnabled() {
  return ReadAutorunEntry(kAutorunName).has_value();
}

int ReadShowHelp() {
  // Any stored non-zero value is reported as 1.
  return LoadDataIni("dlna.ini")->GetInt("DLNA", "ShowHelp", 1) != 0 ? 1 : 0;
}

void WriteShowHelp(int showHelp) {
  std::unique_ptr<base::IniFile> ini = LoadDataIni("dlna.ini");
  ini->SetString("DLNA", "ShowHelp", fmt::sprintf("%d", showHelp));
  ini->SaveFile();
}

std::string ReadDownloadTempPath() {
  return CutChars(
      ReadMainClientIni("Zemor.ini")->GetString("DownloadConfigSection", "TempPath", ""),
      kMaxPathChars);
}

int ReadUploadHttpDmp() {
  // The key name is formatted at run time, giving "UploadHttpDmp_8010".
  return ReadMainClientIni("net_option.ini")
      ->GetInt("CrashReport", fmt::sprintf("UploadHttpDmp_%d", 8010), 0);
}

}  // namespace app
