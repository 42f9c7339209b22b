/*
 * Manages the program's XDG autostart entry. The entry is a small desktop file written through
 * WriteFileAtomically and read back by a minimal parser. The parser looks only at the Hidden and
 * Exec keys of the [Desktop Entry] group. SetAutorun reads first, and writes or deletes only when
 * the entry's presence differs from the wanted state.
 */
#include "base/autorun.h"

#include <fstream>
#include <system_error>

#include "base/atomic_file.h"
#include "base/paths.h"

namespace base {

namespace {

std::filesystem::path AutorunFile(std::string_view name) {
  return base::AutostartFolder() / (std::string(name) + ".desktop");
}

// Desktop entries escape "\" and control characters in string values.
std::string EscapeValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Spaces are written as they are; only UnescapeValue understands "\s".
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
    // A lone backslash at the very end is kept. An unknown escape such as "\q" yields "q", and
    // "\\" yields "\".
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

}  // namespace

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
    // Dropping the CR lets files with CRLF line ends compare the same.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (!line.empty() && line.front() == '[') {
      // Any group header switches groups, so keys under another group, such as "[Desktop Action
      // x]", are ignored.
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    size_t eq = line.find('=');
    if (!inMainGroup || eq == std::string::npos) {
      continue;
    }
    std::string key = line.substr(0, eq);
    // Only spaces are trimmed around "=": "Exec = x" gives the key "Exec" and the value "x". When
    // a key repeats, the last line wins.
    while (!key.empty() && key.back() == ' ') {
      key.pop_back();
    }
    std::string value = line.substr(eq + 1);
    value.erase(0, value.find_first_not_of(' '));
    if (key == "Hidden") {
      hidden = value == "true";
    } else if (key == "Exec") {
      exec = UnescapeValue(value);
    }
  }
  // A hidden entry yields nothing even when it has an Exec line. An entry without Exec yields an
  // empty string, which still counts as existing.
  if (hidden) {
    return std::nullopt;  // A disabled entry counts as none.
  }
  return exec;
}

bool AddAutorunEntry(std::string_view name, std::string_view command) {
  std::error_code ec;
  // Errors are ignored here; a folder that cannot be created shows up as a failed write.
  std::filesystem::create_directories(base::AutostartFolder(), ec);
  std::string text = "[Desktop Entry]\nType=Application\nName=" + EscapeValue(name) +
                     "\nExec=" + EscapeValue(command) + "\n";
  return base::WriteFileAtomically(AutorunFile(name), text);
}

bool RemoveAutorunEntry(std::string_view name) {
  std::error_code ec;
  // With an error_code, remove reports a missing file or a failure as false instead of throwing.
  return std::filesystem::remove(AutorunFile(name), ec);
}

std::string AutorunCommand(const std::filesystem::path& executable) {
  // Inside a quoted Exec argument '"', '`', '$' and '\' take a backslash; '%' is doubled
  // everywhere (field codes).
  std::string command = "\"";
  // Example: /opt/a$b/x becomes "/opt/a\$b/x" -Mini (quotes included), and a '%' in the path is
  // written as "%%".
  for (char c : executable.native()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      command += '\\';
    }
    command += c;
    if (c == '%') {
      command += '%';
    }
  }
  command += "\" -Mini";
  return command;
}

void SetAutorun(bool enable) {
  bool exists = ReadAutorunEntry(kAutorunName).has_value();
  if (enable && !exists) {
    // The results of Add and Remove are ignored; callers see the outcome only through
    // IsAutorunEnabled.
    AddAutorunEntry(kAutorunName, AutorunCommand(base::ExecutablePath()));
  } else if (!enable && exists) {
    RemoveAutorunEntry(kAutorunName);
  }
}

bool IsAutorunEnabled() {
  return ReadAutorunEntry(kAutorunName).has_value();
}

}  // namespace base
