/*
 * Turns a received crash record into the report. It reads the crashed process's modules, computes
 * the signature, writes a minidump named after it, may warn about the faulting module, and runs
 * the external reporter with the dump path. When a CrashLog folder exists under the data folder, a
 * full dump with every thread and writable memory goes to the data folder, and a small one is
 * written to the temporary folder for the reporter. Otherwise only the small one is written, in
 * the data folder. A failed step is traced and the next still runs.
 */
#include "crash/crash_report.h"

#include <chrono>
#include <optional>
#include <system_error>

#include <fmt/printf.h>

#include "base/settings.h"
#include "base/paths.h"
#include "base/trace.h"
#include "crash/child_process.h"
#include "crash/crash_signature.h"
#include "crash/minidump_writer.h"
#include "crash/module_list.h"
#include "crash/module_warning.h"
#include "crash/process_reader.h"

namespace crash {

namespace {

namespace fs = std::filesystem;

constexpr char kReporterName[] = "CrashReporter";
constexpr char kCrashLogFolder[] = "CrashLog";
constexpr char kTempDumpName[] = "errWeb.dmp";
constexpr auto kReporterWait = std::chrono::seconds(10);

// The crashing thread with the stack the handler sent.
MinidumpContent NormalContent(const CrashRecord& record, const std::vector<Module>& modules) {
  const CrashRecordHeader& h = record.header;
  MinidumpContent content;
  content.pid = static_cast<uint32_t>(h.pid);
  content.time = h.crashTime;
  content.exception.tid = static_cast<uint32_t>(h.tid);
  content.exception.signal = static_cast<uint32_t>(h.signal);
  content.exception.siCode = static_cast<uint32_t>(h.siCode);
  // A fault gives the address it touched; a raised signal has none, so its instruction stands in.
  content.exception.address = h.siCode > 0 ? h.faultAddress : record.InstructionPointer();
  content.exception.reportCode = h.reportCode;
  // The FXSAVE image is passed only when the handler flagged it, so only then does the context
  // carry floating-point state.
  content.exception.context = ContextFromGregs(h.gregs, h.hasFpstate ? h.fpstate : nullptr);
  MinidumpThread thread;
  thread.tid = content.exception.tid;
  thread.context = content.exception.context;
  thread.stackStart = record.stackStart;
  thread.stackSize = record.stack.size();
  content.threads.push_back(thread);
  content.modules = modules;
  // Without stack bytes no memory range is added, and FindStack later leaves this thread's stack
  // location empty.
  if (!record.stack.empty()) {
    content.memory.push_back({record.stackStart, record.stack.size(), record.stack});
  }
  return content;
}

// Every thread and all writable memory, read from the stopped process; the crashing thread keeps
// the registers of the crash.
bool WriteFullDump(const fs::path& path,
                   const CrashRecord& record,
                   const std::vector<Module>& modules) {
  MinidumpContent content = NormalContent(record, modules);
  ProcessReader reader(record.header.pid);
  // The threads StopThreads returns are appended after the crashing thread NormalContent put
  // first.
  for (MinidumpThread& thread : reader.StopThreads(record.header.tid)) {
    content.threads.push_back(thread);
  }
  std::vector<MinidumpMemory> memory = WritableMemory(
      ParseMapsLines(ReadWholeFile("/proc/" + std::to_string(record.header.pid) + "/maps")));
  // Where the process's memory cannot be read, the stack the handler sent is kept.
  uint8_t probe = 0;
  // Probes one byte at the sent stack's start, or at rsp when none was sent. If that fails, or
  // maps gave no writable ranges, content keeps its single handler-sent stack range and no reader.
  uint64_t known = record.stack.empty() ? record.StackPointer() : record.stackStart;
  if (!memory.empty() && reader.ReadMemory(known, &probe, 1)) {
    content.memory = std::move(memory);
    // The lambda holds reader by reference, so it is only usable while reader lives; WriteMinidump
    // runs below, inside this scope.
    content.readMemory = [&reader](uint64_t address, void* buffer, size_t size) {
      return reader.ReadMemory(address, buffer, size);
    };
  }
  return WriteMinidump(path, content);
}

std::string ProgramPath(pid_t pid) {
  std::error_code ec;
  // On failure ec is set and an empty path comes back, giving an empty program file name and
  // parent folder.
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).native();
}

void ShowModuleWarning(const fs::path& messageProgram, const std::string& moduleName) {
  // Only modules with a known display name get the warning; an empty moduleName, from a fault
  // outside every module, returns here.
  std::optional<std::string> displayName = KnownModuleDisplayName(moduleName);
  if (!displayName) {
    return;
  }
  // The user reads it before the report goes on.
  if (!RunAndWait(
          {messageProgram.native(), *displayName, ModuleWarningText(*displayName, moduleName)},
          std::nullopt)) {
    base::TraceF("bool crash::MakeReport(){ message program %s not started }",
                 messageProgram.native());
  }
}

void StartReporter(const ReportOptions& options,
                   const fs::path& dump,
                   const std::string& moduleName,
                   const std::string& signature,
                   const fs::path& program) {
  // A setting of 0 turns the reporter off; the dump has already been written by then.
  if (base::ReadUploadHttpDmp() == 0) {
    return;
  }
  // With no folder given, the reporter is looked for beside the crashed program's executable.
  fs::path folder = options.reporterFolder.empty() ? program.parent_path() : options.reporterFolder;
  std::vector<std::string> argv = {(folder / kReporterName).native()};
  for (std::string& arg :
       ReporterArguments(dump, moduleName, signature, program.filename().native())) {
    argv.push_back(std::move(arg));
  }
  if (!RunAndWait(argv, kReporterWait)) {
    base::TraceF("bool crash::MakeReport(){ reporter %s not started }", argv[0]);
  }
}

}  // namespace

std::string DumpFileName(int buildNumber, const std::string& signature, std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the additions; a local time of 13:07:09 ends
  // the name in _13_07_09.
  std::string when = fmt::sprintf("%04d%c%02d%c%02d%c%02d%c%02d%c%02d", local.tm_year + 1900, '-',
                                  local.tm_mon + 1, '-', local.tm_mday, '_', local.tm_hour, '_',
                                  local.tm_min, '_', local.tm_sec);
  return fmt::sprintf("%d-%d-%s-%s.dmp", kProductNumber, buildNumber, signature, when);
}

std::vector<std::string> ReporterArguments(const fs::path& dump,
                                           const std::string& moduleName,
                                           const std::string& signature,
                                           const std::string& programName) {
  return {"/dmpw", dump.native(),
          fmt::sprintf("%d|%s|%s|%s|", kProductNumber, moduleName, signature, programName)};
}

bool MakeReport(const CrashRecord& record, const ReportOptions& options) {
  const pid_t pid = record.header.pid;
  std::vector<Module> modules = ReadModules(pid);
  const uint64_t exceptionAddress = record.InstructionPointer();
  // The exception address is rip, not si_addr, so the signature and module name follow the
  // faulting instruction.
  std::optional<std::string> signature = ComputeSignature(record.frames, exceptionAddress, modules);
  if (!signature) {
    return false;  // No frame in any module: no dump, no message, no reporter.
  }

  const fs::path dataFolder = base::DataFolder();
  std::error_code ec;
  // The error_code overload makes a missing or unreadable folder read as false instead of
  // throwing.
  const bool crashLog = fs::is_directory(dataFolder / kCrashLogFolder, ec);
  // The file is named by the crash time from the record, not the time of writing.
  fs::path dump =
      dataFolder / DumpFileName(ZEMOR_BUILD_NUMBER, *signature, record.header.crashTime);
  bool written = crashLog ? WriteFullDump(dump, record, modules)
                          : WriteMinidump(dump, NormalContent(record, modules));
  if (!written) {
    base::TraceF("bool crash::MakeReport(){ dump %s not written }", dump.native());
  }
  // With CrashLog, dump is switched to the small temp dump, which the reporter then gets; its
  // write result is not checked. If no temp folder is found, the reporter gets the full dump's
  // path.
  if (crashLog) {
    fs::path temp = fs::temp_directory_path(ec);
    if (!ec && !temp.empty()) {
      dump = temp / kTempDumpName;
      WriteMinidump(dump, NormalContent(record, modules));
    }
  }

  std::string moduleName;
  if (const Module* faulting = FindModule(modules, exceptionAddress)) {
    // Lower-cased once, then used for both the warning lookup and the reporter's module field.
    moduleName = LowerCase(faulting->BaseName());
  }
  // The warning runs to completion before the reporter starts, so the reporter waits until the box
  // is closed.
  ShowModuleWarning(options.messageProgram, moduleName);
  const fs::path program = ProgramPath(pid);
  StartReporter(options, dump, moduleName, *signature, program);
  // True even when the dump write failed; only a missing signature gives false.
  return true;
}

}  // namespace crash
