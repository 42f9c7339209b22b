#ifndef APP_SETTINGS_H_
#define APP_SETTINGS_H_

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// The program's few stored settings. All per-user files live in base::DataFolder(), which the
// program never creates: an operation on a missing folder fails like any other file error, and
// every failure here is silent (defaults are answered, writes have no effect).
// Plain functions over files; callable from any thread, one at a time per file.

// The main client's registry value naming the folder of the crash reporter: "ZeMor8" under
// [HKEY_CURRENT_USER\Software\ZeMor] in base::RegistryFile(). Empty when missing. Never written.
inline constexpr char kZeMorRegistryKey[] = "HKEY_CURRENT_USER\\Software\\ZeMor";
inline constexpr char kZeMor8Value[] = "ZeMor8";
std::filesystem::path ReadCrashReporterFolder();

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

// "dlna.ini" [DLNA] ShowHelp: 1 unless stored as 0 (any non-zero value counts as 1).
int ReadShowHelp();
void WriteShowHelp(int showHelp);

// "dlna.ini" [DLNA] TempCacheLimitMB: the cap on the temporary media folder, in MiB (1 MiB =
// 1 048 576 bytes); 1024 when missing, zero, negative or unreadable.
int64_t ReadTempCacheLimitBytes();

// "Zemor.ini" [DownloadConfigSection] TempPath, written by the main client: at most 260
// characters, empty when missing.
std::string ReadDownloadTempPath();

// "net_option.ini" [CrashReport] "UploadHttpDmp_8010": 0 when missing.
int ReadUploadHttpDmp();

}  // namespace app

#endif  // APP_SETTINGS_H_
