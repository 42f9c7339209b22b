#ifndef BASE_SETTINGS_H_
#define BASE_SETTINGS_H_

#include <cstdint>
#include <filesystem>
#include <string>

namespace base {

// The program's stored INI settings; each has this one reader, which every user calls. All
// per-user files live in base::DataFolder(), which the program never creates: an operation on a
// missing folder fails like any other file error, and every failure here is silent (defaults are
// answered, writes have no effect). Plain functions over files; callable from any thread, one at
// a time per file.

// The main client's registry value naming the folder of the crash reporter: "ZeMor8" under
// [HKEY_CURRENT_USER\Software\ZeMor] in base::RegistryFile(). Empty when missing. Never written.
inline constexpr char kZeMorRegistryKey[] = "HKEY_CURRENT_USER\\Software\\ZeMor";
inline constexpr char kZeMor8Value[] = "ZeMor8";
std::filesystem::path ReadCrashReporterFolder();

// "dlna.ini" [DLNA] ShowHelp: 1 unless stored as 0 (any non-zero value counts as 1).
int ReadShowHelp();
void WriteShowHelp(int showHelp);

// "dlna.ini" [DLNA] TempCacheLimitMB (a key of our own): the cap on the temporary media folder, in
// MiB (1 MiB = 1 048 576 bytes); 1024 when missing, zero, negative or unreadable.
int64_t ReadTempCacheLimitBytes();

// "Zemor.ini" [DownloadConfigSection] TempPath, written by the main client; empty when missing.
// The main client reads it into a 260-character buffer, which holds 259 characters and the
// terminator, so a longer value is cut after 259 characters (code points).
inline constexpr size_t kTempPathBufferChars = 260;
std::string ReadDownloadTempPath();

// "net_option.ini" [CrashReport] "UploadHttpDmp_8010": 0 when missing.
int ReadUploadHttpDmp();

}  // namespace base

#endif  // BASE_SETTINGS_H_
