#ifndef BASE_AUTORUN_H_
#define BASE_AUTORUN_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// The program's autorun entry (the INI settings have their readers in base/settings.h). Plain
// functions over files; callable from any thread, one at a time per file.

// The autorun entry: an XDG autostart file "<name>.desktop" in base::AutostartFolder(), whose
// Exec line holds the command. It exists when the file exists and is not hidden (Hidden=true).
inline constexpr char kAutorunName[] = "Dlna";
// The text of an existing entry's command (Exec, desktop-entry escapes undone), or nothing.
std::optional<std::string> ReadAutorunEntry(std::string_view name);
// Writes the entry (creating the autostart folder if missing). False when it cannot be written.
bool AddAutorunEntry(std::string_view name, std::string_view command);
// Deletes the entry's file. False when there was none or it cannot be deleted.
bool RemoveAutorunEntry(std::string_view name);
// The command that starts `executable` hidden: the quoted path, then " -Mini" (characters that
// desktop entries treat specially inside quotes are escaped).
std::string AutorunCommand(const std::filesystem::path& executable);
// Makes the "Dlna" entry exist (enable) or not: an existing entry is never rewritten, even when
// it names another program; a missing one is created for the running executable; disabling
// removes an existing entry and does nothing otherwise.
void SetAutorun(bool enable);
bool IsAutorunEnabled();

}  // namespace base

#endif  // BASE_AUTORUN_H_
