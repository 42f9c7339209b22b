// The crash handler in real processes: crash_test_program crashes on purpose in each way the
// handler catches, and each dump it leaves is opened by lldb and by Breakpad's
// minidump_stackwalk. The program inherits a private data folder (XDG_DATA_HOME), temporary
// folder (TMPDIR) and reporter record, so the cases are independent.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/paths.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using test_support::ExitStatus;

// Bound for one run of the crash program, covering the handler writing its dump and starting the
// reporter; past it Crash records a failure and kills the process.
constexpr auto kCrashTimeout = std::chrono::seconds(60);
// Bound for each lldb, minidump_stackwalk or minidump_dump run over one dump.
constexpr auto kReaderTimeout = std::chrono::seconds(120);
// lldb 14 as Debian packs it finds its Python modules only with this path.
constexpr char kLldbPythonPath[] = "PYTHONPATH=/usr/lib/llvm-14/lib/python3.11/dist-packages";
// Used when ZEMOR_BREAKPAD_BIN is unset or empty.
constexpr char kDefaultBreakpadBin[] = "/opt/zemor/breakpad/node_modules/minidump/bin/linux-x64";
constexpr char kProgramName[] = "crash_test_program";

// Holds the crash program, the CrashReporter it starts by default and the MSHTML.DLL library the
// "library" cases load.
fs::path BinFolder() {
  return test_support::BinaryDir() / "bin";
}

// An empty ZEMOR_BREAKPAD_BIN falls back to the default folder, so a blank variable does not turn
// the tool into a bare name searched nowhere in particular.
fs::path BreakpadTool(const char* name) {
  const char* folder = std::getenv("ZEMOR_BREAKPAD_BIN");
  return fs::path(folder != nullptr && *folder != '\0' ? folder : kDefaultBreakpadBin) / name;
}

// Splits on '\n' and drops the separators: "a\nb\n" gives {"a", "b"}, "a\n\nb" keeps the empty
// middle line, and "" gives no lines. On the last piece find returns npos, so substr(start, npos -
// start) takes the rest of the text and start jumps to the end.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

// Stays default-constructed when the program could not be started.
struct CrashRun {
  ExitStatus status;
  std::string out;
  std::string err;
};

// The 32 hexadecimal digits of a dump name "8010-<build>-<signature>-<time>.dmp".
std::string SignatureOf(const fs::path& dump) {
  std::smatch match;
  std::string name = dump.filename().native();
  // regex_match needs the whole file name to fit, so any other shape gives an empty signature,
  // which the tests check for; the regex is static and built once.
  static const std::regex kName(R"(8010-\d+-([0-9a-f]{32})-\d{4}-\d\d-\d\d_\d\d_\d\d_\d\d\.dmp)");
  return std::regex_match(name, match, kName) ? match[1].str() : std::string();
}

// Every path hangs off scratch_, and Crash points the program's XDG_DATA_HOME, TMPDIR and reporter
// record into it, so dumps, net_option.ini and records of one test never reach another.
class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Skipping in SetUp keeps the test body from running at all.
    GTEST_SKIP() << "sanitizer build: the crash handler leaves the signals to the sanitizer";
#endif
    // A fatal failure in SetUp also keeps the body from running, since every folder below lives in
    // the scratch folder.
    ASSERT_TRUE(scratch_.IsValid());
    fs::create_directories(DataFolder());
    fs::create_directories(TempFolder());
  }

  // XDG_DATA_HOME is scratch/data, so the program's data folder is this ZeMor8 folder, where
  // dumps, net_option.ini and CrashLog are looked for.
  fs::path DataFolder() const {
    return scratch_.path() / "data" / "ZeMor8";
  }
  fs::path TempFolder() const {
    return scratch_.path() / "tmp";
  }
  fs::path ReporterRecord() const {
    return scratch_.path() / "reporter.txt";
  }

  // The file is rewritten, not appended to, with CRLF line ends; the value is the upload switch,
  // which in ReporterFollowsTheUploadSwitchAndTheReporterFolder starts no reporter for 0 and one
  // for 1 or 2.
  void SetUpload(int value) {
    std::ofstream(DataFolder() / "net_option.ini")
        << "[CrashReport]\r\nUploadHttpDmp_8010=" << value << "\r\n";
  }

  // Runs the program until it ends; `reporterFolder` is passed as given.
  CrashRun Crash(const std::string& mode,
                 const std::string& reporterFolder = BinFolder().native(),
                 const std::vector<std::string>& extra = {}) {
    // The program reads mode and reporter folder by position, so extra (the library path in
    // "library" mode) must come after them.
    std::vector<std::string> argv = {(BinFolder() / kProgramName).native(), mode, reporterFolder};
    argv.insert(argv.end(), extra.begin(), extra.end());
    test_support::ProcessOptions options;
    // The reporter record named here is the file ReporterLines reads back; the other variables are
    // set the same for every case.
    options.env = {"XDG_DATA_HOME=" + (scratch_.path() / "data").native(),
                   "TMPDIR=" + TempFolder().native(),
                   "ZEMOR_CRASH_REPORTER_RECORD=" + ReporterRecord().native(),
                   "ZEMOR_CRASH_MESSAGE_AUTOCLOSE=1", "QT_QPA_PLATFORM=offscreen"};
    test_support::Process process;
    CrashRun run;
    // A program that never started leaves run at its default, so the caller's signal check fails
    // as well.
    if (!process.Start(argv, options)) {
      ADD_FAILURE() << process.Error();
      return run;
    }
    // A hung program is killed rather than left behind, and Kill's status takes the place of the
    // missing one.
    std::optional<ExitStatus> status = process.Wait(kCrashTimeout);
    if (!status) {
      ADD_FAILURE() << mode << " did not end";
      status = process.Kill();
    }
    run.status = *status;
    run.out = process.Stdout();
    run.err = process.Stderr();
    return run;
  }

  // Looks only at the top level and only at ".dmp" files, so errWeb.dmp in the temp folder is
  // never counted; directory_iterator throws when the folder does not exist.
  std::vector<fs::path> Dumps(const fs::path& folder) const {
    std::vector<fs::path> dumps;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() == ".dmp") {
        dumps.push_back(entry.path());
      }
    }
    return dumps;
  }

  // The reporter's recorded argument lines, or empty when it never ran.
  std::vector<std::string> ReporterLines() const {
    // One entry per line the reporter recorded, so each argument can be compared on its own.
    return Lines(test_support::ReadFileText(ReporterRecord()));
  }

  // Only lldb's start is checked; its exit status is ignored and its output is what the tests
  // search.
  static std::string Lldb(const fs::path& dump, const std::string& command) {
    test_support::RunResult result =
        test_support::RunIn("", {"lldb", "--batch", "-c", dump.native(), "-o", command},
                            kReaderTimeout, {kLldbPythonPath});
    EXPECT_TRUE(result.started) << result.err;
    return result.out;
  }

  // Unlike Lldb, a failing exit of minidump_stackwalk is reported as a test failure.
  static std::string Stackwalk(const fs::path& dump) {
    test_support::RunResult result = test_support::RunCommand(
        {BreakpadTool("minidump_stackwalk").native(), dump.native()}, kReaderTimeout);
    EXPECT_TRUE(result.Success()) << result.err;
    return result.out;
  }

  static std::string MinidumpDump(const fs::path& dump) {
    // It exits 1 on dumps without a memory-info list, as Breakpad's own Linux dumps are.
    return test_support::RunCommand({BreakpadTool("minidump_dump").native(), dump.native()},
                                    kReaderTimeout)
        .out;
  }

  // Needs lldb on the PATH and minidump_stackwalk in the Breakpad folder; tests that read dumps
  // call it first.
  static void SkipWithoutReaders() {
    if (!test_support::FindExecutable("lldb") || !fs::exists(BreakpadTool("minidump_stackwalk"))) {
      GTEST_SKIP() << "lldb or Breakpad's minidump_stackwalk missing: run scripts/install-deps.sh";
    }
  }

  // gtest builds a new fixture for each test, so each test has a fresh scratch folder.
  test_support::ScopedTempDir scratch_{"zemor-crash"};
};

// All cases share one fixture, so the old record and dumps are removed before each run; otherwise
// the single-dump and exact-record checks would see the previous case's files.
TEST_F(CrashTest, EachCrashLeavesOneDumpThatBothReadersOpenAndStartsTheReporter) {
  SkipWithoutReaders();
  SetUpload(1);
  const std::string library = (BinFolder() / "MSHTML.DLL").native();
  // A null reportCode or stderrText skips that check for the case.
  const struct {
    const char* mode;
    std::vector<std::string> extra;
    int signal;
    const char* function;  // a frame with source position (debug info), as lldb shows it
    const char* reason;    // minidump_stackwalk's crash reason
    const char* module;    // the faulting module: the reporter's field, stackwalk's frame 0
    const char* reportCode;
    const char* stderrText;
  } kCases[] = {
      // clang-format off
      {"null", {}, SIGSEGV, "CrashWithNullPointer() at crash_test_program.cc:",
       "SIGSEGV /SEGV_MAPERR", "crash_test_program", nullptr, nullptr},
      {"abort", {}, SIGABRT, "CrashWithAbort() at crash_test_program.cc:",
       "SIGABRT", "libc.so.6", "0xc8000001", nullptr},
      {"terminate", {}, SIGABRT,
       "CrashWithUncaughtException() at crash_test_program.cc:", "SIGABRT",
       "libc.so.6", "0xc8000007", "what():  nobody catches this"},
      {"pure-virtual", {}, SIGABRT, "CrashWithPureVirtualCall() at crash_test_program.cc:",
       "SIGABRT", "libc.so.6", "0xc8000008", "pure virtual method called"},
      {"library", {library}, SIGSEGV, "MSHTML.DLL`::MshtmlCrashInside() at mshtml_library.cc:",
       "SIGSEGV /SEGV_MAPERR", "mshtml.dll", nullptr, nullptr},
      // clang-format on
  };

  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    fs::remove(ReporterRecord());
    for (const fs::path& old : Dumps(DataFolder())) {
      fs::remove(old);
    }
    CrashRun run = Crash(c.mode, BinFolder().native(), c.extra);
    // The status text and standard error are printed to explain an unexpected signal.
    EXPECT_EQ(run.status.signal, c.signal) << run.status.ToString() << "\n" << run.err;
    if (c.stderrText != nullptr) {
      EXPECT_NE(run.err.find(c.stderrText), std::string::npos) << run.err;
    }
    std::vector<fs::path> dumps = Dumps(DataFolder());
    // Exactly one dump per crash: a second would mean a handler ran twice or an old dump survived.
    ASSERT_EQ(dumps.size(), 1u);
    const fs::path& dump = dumps[0];
    const std::string signature = SignatureOf(dump);
    EXPECT_FALSE(signature.empty()) << dump;

    // Five lines: reporter path, "/dmpw", dump path, a '|'-joined line and the dump size; for
    // "abort" the fourth is "8010|libc.so.6|<signature>|crash_test_program|", with a trailing '|'.
    EXPECT_EQ(ReporterLines(),
              (std::vector<std::string>{
                  (BinFolder() / "CrashReporter").native(), "/dmpw", dump.native(),
                  std::string("8010|") + c.module + "|" + signature + "|" + kProgramName + "|",
                  "dump: " + std::to_string(fs::file_size(dump)) + " bytes"}));

    const std::string bt = Lldb(dump, "bt");
    // Only SIGSEGV and SIGABRT occur among the cases, so the expected stop reason is picked from
    // those two.
    EXPECT_NE(bt.find(std::string("stop reason = signal ") +
                      (c.signal == SIGSEGV ? "SIGSEGV" : "SIGABRT")),
              std::string::npos)
        << bt;
    EXPECT_NE(bt.find(c.function), std::string::npos) << bt;
    // main must appear too, so the dump has to unwind the whole stack, not only the faulting
    // frame.
    EXPECT_NE(bt.find("crash_test_program`main"), std::string::npos) << bt;

    const std::string walk = Stackwalk(dump);
    EXPECT_NE(walk.find(std::string("Crash reason:  ") + c.reason), std::string::npos) << walk;
    std::smatch frame0;
    // Frame 0 is the line beginning with a space, "0" and two spaces; its first word is the
    // module.
    ASSERT_TRUE(std::regex_search(walk, frame0, std::regex(R"(\n 0  (\S+))"))) << walk;
    std::string walkModule = frame0[1].str();
    // Lower-casing makes stackwalk's "MSHTML.DLL" equal the case's "mshtml.dll", the spelling the
    // reporter line uses.
    std::transform(walkModule.begin(), walkModule.end(), walkModule.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    EXPECT_EQ(walkModule, c.module) << walk;
    EXPECT_NE(walk.find("Thread 0 (crashed)"), std::string::npos) << walk;
    // Only the SIGABRT cases carry a code to find in the first exception information word.
    if (c.reportCode != nullptr) {
      EXPECT_NE(MinidumpDump(dump).find(std::string("exception_information[ 0] = ") + c.reportCode),
                std::string::npos);
    }
  }
}

// One case exhausts the main thread's stack and the other a base::Thread's; each must still leave
// one dump, written while the overflowed stack has no room left.
TEST_F(CrashTest, StackOverflowIsReportedFromTheAlternateStack) {
  SkipWithoutReaders();
  // The reporter record is not reset here because this test never reads it.
  for (const char* mode : {"overflow", "thread-overflow"}) {
    SCOPED_TRACE(mode);
    for (const fs::path& old : Dumps(DataFolder())) {
      fs::remove(old);
    }
    CrashRun run = Crash(mode);
    EXPECT_EQ(run.status.signal, SIGSEGV) << run.status.ToString();
    std::vector<fs::path> dumps = Dumps(DataFolder());
    ASSERT_EQ(dumps.size(), 1u);
    // Only the top three frames are asked for; Recurse must be among them, near the fault.
    EXPECT_NE(Lldb(dumps[0], "bt 3").find("Recurse(depth="), std::string::npos);
    EXPECT_NE(Stackwalk(dumps[0]).find("Crash reason:  SIGSEGV"), std::string::npos);
  }
}

TEST_F(CrashTest, KnownModuleShowsTheWarningAndTheReportWaitsForIt) {
  // This test reads no dumps, so it runs without lldb or Breakpad.
  SetUpload(1);
  CrashRun run = Crash("library", BinFolder().native(), {(BinFolder() / "MSHTML.DLL").native()});
  EXPECT_EQ(run.status.signal, SIGSEGV) << run.err;
  EXPECT_NE(run.out.find("caption: 微软浏览器\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("text: 您目前使用的微软浏览器模块为[mshtml.dll].\r\n"
                         "它可能存在一些问题导致Zemor音乐退出。\r\n"
                         "您可以把微软浏览器更新到最新版本后再使用Zemor音乐\n"),
            std::string::npos)
      << run.out;
  // The reporter starts only after the user closed the message.
  size_t closed = run.out.find("closed\n");
  // The order check below needs the position of "closed", so its absence ends the test.
  ASSERT_NE(closed, std::string::npos) << run.out;
  // The reporter's start line must come later in the output than the closing of the message.
  EXPECT_GT(run.out.find("CrashReporter started"), closed) << run.out;
  EXPECT_EQ(Dumps(DataFolder()).size(), 1u);

  // A fault inside the program itself, in no known module, shows no message but still starts the
  // reporter.
  run = Crash("null");
  EXPECT_EQ(run.out.find("caption:"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("CrashReporter started"), std::string::npos) << run.out;
}

TEST_F(CrashTest, ReporterFollowsTheUploadSwitchAndTheReporterFolder) {
  // The space in the folder name must survive into the reporter path recorded as the first line.
  const fs::path ownFolder = scratch_.path() / "reporter folder";
  fs::create_directories(ownFolder);
  // A second copy of the reporter, so the first record line tells which folder's reporter ran.
  fs::copy_file(BinFolder() / "CrashReporter", ownFolder / "CrashReporter");
  const struct {
    const char* name;
    std::optional<int> upload;  // nothing: no net_option.ini
    std::string folder;
    std::string reporter;  // the reporter that ran; empty: none
  } kCases[] = {
      {"no net_option.ini", std::nullopt, ownFolder.native(), ""},
      {"switch 0", 0, ownFolder.native(), ""},
      {"switch 1, folder given", 1, ownFolder.native(), (ownFolder / "CrashReporter").native()},
      {"switch 2, no folder: beside the program", 2, "", (BinFolder() / "CrashReporter").native()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Removed before each case so an earlier switch cannot leak into the "no net_option.ini" case.
    fs::remove(DataFolder() / "net_option.ini");
    fs::remove(ReporterRecord());
    if (c.upload) {
      SetUpload(*c.upload);
    }
    CrashRun run = Crash("null", c.folder);
    EXPECT_EQ(run.status.signal, SIGSEGV);
    std::vector<std::string> lines = ReporterLines();
    if (c.reporter.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      // Same five-line record as in the first test; only the reporter path and "/dmpw" are
      // compared here.
      ASSERT_EQ(lines.size(), 5u);
      EXPECT_EQ(lines[0], c.reporter);
      EXPECT_EQ(lines[1], "/dmpw");
    }
  }
}

// Two threads fault together; one dump and a single "/dmpw" line show that the handler reported
// only one of them.
TEST_F(CrashTest, OnlyTheFirstOfTwoSimultaneousCrashesIsReported) {
  SetUpload(1);
  CrashRun run = Crash("two-threads");
  EXPECT_EQ(run.status.signal, SIGSEGV) << run.status.ToString();
  EXPECT_EQ(Dumps(DataFolder()).size(), 1u);
  std::vector<std::string> lines = ReporterLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "/dmpw"), 1);
}

// With no stack frame inside a module the handler writes nothing and starts nothing, yet the
// process still ends by its signal instead of hanging.
TEST_F(CrashTest, StackOutsideEveryModuleLeavesNoDumpAndStartsNothing) {
  SetUpload(1);
  CrashRun run = Crash("no-module");
  EXPECT_EQ(run.status.signal, SIGILL) << run.status.ToString();
  EXPECT_TRUE(Dumps(DataFolder()).empty());
  EXPECT_TRUE(ReporterLines().empty());
  EXPECT_EQ(run.out.find("caption:"), std::string::npos);
}

// The code= line gives a function's load address; equal signatures across runs at different
// addresses show the signature does not hang on absolute addresses.
TEST_F(CrashTest, SameCrashSiteGivesSameSignatureAtOtherLoadAddresses) {
  std::vector<std::string> signatures;
  std::vector<std::string> mains;
  for (int i = 0; i < 2; ++i) {
    CrashRun run = Crash("null");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.out, match, std::regex("code=(0x[0-9a-f]+)")));
    mains.push_back(match[1].str());
    std::vector<fs::path> dumps = Dumps(DataFolder());
    ASSERT_EQ(dumps.size(), 1u);
    signatures.push_back(SignatureOf(dumps[0]));
    // Deleted so the second run again finds exactly one dump.
    fs::remove(dumps[0]);
  }
  EXPECT_FALSE(signatures[0].empty());
  EXPECT_EQ(signatures[0], signatures[1]);
  if (mains[0] == mains[1]) {
    // The checks above already ran; the skip only marks that equal load addresses could not show
    // the signature ignoring them.
    GTEST_SKIP() << "address space layout randomisation is off: both runs loaded at " << mains[0];
  }
}

// With a CrashLog folder the data folder gets a full dump and the temp folder a smaller
// errWeb.dmp, which is the one handed to the reporter as its third argument.
TEST_F(CrashTest, CrashLogFolderAddsFullDumpAndHandsErrWebToTheReporter) {
  SkipWithoutReaders();
  SetUpload(1);
  fs::create_directories(DataFolder() / "CrashLog");
  CrashRun run = Crash("with-threads");
  EXPECT_EQ(run.status.signal, SIGSEGV);
  std::vector<fs::path> dumps = Dumps(DataFolder());
  ASSERT_EQ(dumps.size(), 1u);
  const fs::path full = dumps[0];
  const fs::path normal = TempFolder() / "errWeb.dmp";
  ASSERT_TRUE(fs::exists(normal));
  EXPECT_GT(fs::file_size(full), 4 * fs::file_size(normal));

  std::vector<std::string> lines = ReporterLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], normal.native());

  // The full dump holds the main thread and both idle ones, the errWeb dump only the crashing
  // thread.
  const struct {
    fs::path dump;
    const char* threads;
  } kDumps[] = {{full, "thread_count = 3"}, {normal, "thread_count = 1"}};
  for (const auto& d : kDumps) {
    SCOPED_TRACE(d.dump.native());
    EXPECT_NE(MinidumpDump(d.dump).find(d.threads), std::string::npos);
    EXPECT_NE(Lldb(d.dump, "bt").find("CrashWithNullPointer"), std::string::npos);
    EXPECT_NE(Stackwalk(d.dump).find("Crash reason:  SIGSEGV"), std::string::npos);
  }
  // The full dump holds the other threads' registers and stacks too.
  std::string threads = Lldb(full, "thread list");
  // lldb lists a "thread #3" only when it sees all three threads.
  EXPECT_NE(threads.find("thread #3"), std::string::npos) << threads;
}

TEST_F(CrashTest, FailedStepsAreSkippedAndTheRestStillRuns) {
  // No temporary folder: no errWeb.dmp, so the reporter gets the full dump.
  SetUpload(1);
  fs::create_directories(DataFolder() / "CrashLog");
  // Without TMPDIR's folder errWeb.dmp cannot be written, so the full dump path must take its
  // place.
  fs::remove_all(TempFolder());
  CrashRun run = Crash("null");
  EXPECT_EQ(run.status.signal, SIGSEGV);
  std::vector<fs::path> dumps = Dumps(DataFolder());
  ASSERT_EQ(dumps.size(), 1u);
  std::vector<std::string> lines = ReporterLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], dumps[0].native());

  // No data folder: no dump and no upload switch, but the warning still shows.
  fs::remove_all(DataFolder());
  run = Crash("library", BinFolder().native(), {(BinFolder() / "MSHTML.DLL").native()});
  EXPECT_EQ(run.status.signal, SIGSEGV);
  EXPECT_NE(run.out.find("caption: 微软浏览器\n"), std::string::npos) << run.out;
  // The handler does not create a missing data folder.
  EXPECT_FALSE(fs::exists(DataFolder()));
}

TEST_F(CrashTest, FailedAllocationThrowsBadAllocation) {
  CrashRun run = Crash("out-of-memory");
  // A success status means AskForTooMuch caught the failed allocation and returned 0; nothing
  // crashes, so no dump is left.
  EXPECT_TRUE(run.status.Success()) << run.status.ToString() << run.err;
  EXPECT_NE(run.out.find("what: bad allocation\n"), std::string::npos) << run.out;
  EXPECT_TRUE(Dumps(DataFolder()).empty());
}

}  // namespace
