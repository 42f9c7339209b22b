/*
 * Tests dump naming, the reporter's arguments, and the module warning table and text. The time
 * test sets TZ itself and restores it, because DumpFileName uses local time.
 */
#include "crash/crash_report.h"

#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>

#include "crash/module_warning.h"

namespace crash {
namespace {

TEST(CrashReportTest, DumpFileNameCarriesProductBuildSignatureAndLocalTime) {
  // tzset makes localtime_r in DumpFileName see the new TZ; the test unsets it at the end so later
  // tests get the default zone.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(DumpFileName(7, "0123456789abcdef0123456789abcdef", 1399381629),
            "8010-7-0123456789abcdef0123456789abcdef-2014-05-06_13_07_09.dmp");
  // POSIX TZ inverts the sign: CST-8 is eight hours ahead of UTC, so 13:07:09 becomes 21:07:09 on
  // the same day.
  setenv("TZ", "CST-8", 1);  // Local time, not UTC.
  tzset();
  EXPECT_EQ(DumpFileName(0, "ff", 1399381629), "8010-0-ff-2014-05-06_21_07_09.dmp");
  unsetenv("TZ");
  tzset();
}

TEST(CrashReportTest, ReporterArgumentsAreSwitchDumpAndBarSeparatedFields) {
  EXPECT_EQ(ReporterArguments("/tmp/a b/errWeb.dmp", "mshtml.dll", "abc", "ZemorDLNAPlayer"),
            (std::vector<std::string>{"/dmpw", "/tmp/a b/errWeb.dmp",
                                      "8010|mshtml.dll|abc|ZemorDLNAPlayer|"}));
  // An empty module name still keeps its field, leaving two bars in a row.
  EXPECT_EQ(ReporterArguments("/d.dmp", "", "abc", "p")[2], "8010||abc|p|");
}

TEST(ModuleWarningTest, KnownModulesMatchWithoutRegardToCase) {
  const struct {
    const char* module;
    std::optional<std::string> displayName;
  } kCases[] = {
      {"mshtml.dll", "微软浏览器"},      {"MSHTML.DLL", "微软浏览器"},
      {"urlmon.dll", "微软浏览器"},      {"pngfilt.dll", "微软浏览器"},
      {"flash.ocx", "adobe flash"},      {"hookaudio.dll", "YY语音"},
      {"pychookdll.dll", "鹏保宝"},      {"dllinject.dll", "百度杀毒"},
      {"sogoupy.ime", "搜狗拼音输入法"}, {"mshtml.dll.so", std::nullopt},
      {"libc.so.6", std::nullopt},       {"", std::nullopt},
  };
  // The cases show that matching ignores case but not suffixes, and that an empty name matches
  // nothing.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.module);
    EXPECT_EQ(KnownModuleDisplayName(c.module), c.displayName);
  }
}

TEST(ModuleWarningTest, TextNamesDisplayNameModuleAndDisplayNameAgain) {
  // The expected text has \r\n line ends, which the message program replaces with plain newlines
  // before showing it.
  EXPECT_EQ(ModuleWarningText("微软浏览器", "mshtml.dll"),
            "您目前使用的微软浏览器模块为[mshtml.dll].\r\n它可能存在一些问题导致Zemor音乐退出。"
            "\r\n您可以把微软浏览器更新到最新版本后再使用Zemor音乐");
  EXPECT_EQ(LowerCase("MSHTML.DLL"), "mshtml.dll");
}

}  // namespace
}  // namespace crash
