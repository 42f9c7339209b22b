#include "base/settings.h"

#include <memory>

#include <fmt/printf.h>

#include "base/ini_file.h"
#include "base/paths.h"
#include "base/utf8.h"

namespace base {

namespace {

// The program's own file: a load may restore it from its backup and make it writable.
std::unique_ptr<IniFile> LoadDataIni(const char* fileName) {
  auto ini = std::make_unique<IniFile>(DataFolder() / fileName);
  ini->LoadFile();
  return ini;
}

// A file the main client owns: read only, never renamed or changed.
std::unique_ptr<IniFile> ReadMainClientIni(const char* fileName) {
  auto ini = std::make_unique<IniFile>(DataFolder() / fileName);
  ini->ReadFile();
  return ini;
}

}  // namespace

std::filesystem::path ReadCrashReporterFolder() {
  IniFile registry(RegistryFile());
  registry.LoadFile();
  return registry.GetString(kZeMorRegistryKey, kZeMor8Value, "");
}

int ReadShowHelp() {
  return LoadDataIni("dlna.ini")->GetInt("DLNA", "ShowHelp", 1) != 0 ? 1 : 0;
}

void WriteShowHelp(int showHelp) {
  std::unique_ptr<IniFile> ini = LoadDataIni("dlna.ini");
  ini->SetString("DLNA", "ShowHelp", fmt::sprintf("%d", showHelp));
  ini->SaveFile();
}

int64_t ReadTempCacheLimitBytes() {
  constexpr int32_t kDefaultMiB = 1024;
  int32_t mib = LoadDataIni("dlna.ini")->GetInt("DLNA", "TempCacheLimitMB", kDefaultMiB);
  if (mib <= 0) {
    mib = kDefaultMiB;
  }
  return int64_t{mib} << 20;
}

std::string ReadDownloadTempPath() {
  return CutUtf8(ReadMainClientIni("Zemor.ini")->GetString("DownloadConfigSection", "TempPath", ""),
                 kTempPathBufferChars - 1);
}

int ReadUploadHttpDmp() {
  return ReadMainClientIni("net_option.ini")
      ->GetInt("CrashReport", fmt::sprintf("UploadHttpDmp_%d", 8010), 0);
}

}  // namespace base
