// The report of one crash, made by the crash helper while the crashed process waits: the
// signature, the minidump(s), the warning about a known foreign module and the start of the
// crash reporter. Each step that fails is skipped and the rest still run. One thread.
#ifndef CRASH_CRASH_REPORT_H_
#define CRASH_CRASH_REPORT_H_

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "crash/crash_record.h"

namespace crash {

struct ReportOptions {
  // Holds "CrashReporter"; empty: the crashed program's own folder.
  std::filesystem::path reporterFolder;
  // The program that shows the module warning.
  std::filesystem::path messageProgram;
};

// "8010-<build>-<signature>-<YYYY-MM-DD_hh_mm_ss>.dmp", in local time.
std::string DumpFileName(int buildNumber, const std::string& signature, std::time_t time);

// The reporter's arguments after its path: "/dmpw", the dump path and
// "8010|<module>|<signature>|<program file name>|".
std::vector<std::string> ReporterArguments(const std::filesystem::path& dump,
                                           const std::string& moduleName,
                                           const std::string& signature,
                                           const std::string& programName);

// Makes the report. False when no stack frame lies in a module (then nothing is written or
// started); true once the dump step has run.
bool MakeReport(const CrashRecord& record, const ReportOptions& options);

}  // namespace crash

#endif  // CRASH_CRASH_REPORT_H_
