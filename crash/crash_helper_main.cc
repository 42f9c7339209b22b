// zemor_crash_helper: started by the crash handler of a crashed process, which waits for it.
// Reads the crash from descriptor 3 and makes the report.
//   zemor_crash_helper <reporter folder>
#include <unistd.h>

#include "base/paths.h"
#include "crash/crash_record.h"
#include "crash/crash_report.h"

int main(int argc, char** argv) {
  crash::CrashRecord record;
  bool read = crash::ReadCrashRecord(crash::kRecordFd, &record);
  close(crash::kRecordFd);
  if (!read) {
    return 2;
  }
  crash::ReportOptions options;
  options.reporterFolder = argc > 1 ? argv[1] : "";
  options.messageProgram = base::ExecutableFolder() / "zemor_crash_message";
  return crash::MakeReport(record, options) ? 0 : 1;
}
