/*
 * Tests the parser through a helper that prepends a program name, because the constructor skips
 * argv[0]. A table covers both prefixes, case, values containing "=", repeats and the "--" end
 * marker. A second test checks that arguments keep their order around switches.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace {

CommandLine Parse(std::vector<const char*> args) {
  // This becomes argv[0], which the parser never reads.
  args.insert(args.begin(), "zemor_dlna");
  // The vector has no trailing null; the constructor reads only argc entries.
  return CommandLine(static_cast<int>(args.size()), args.data());
}

TEST(CommandLineTest, SwitchesValuesAndArguments) {
  const struct {
    std::vector<const char*> args;
    const char* name;
    bool present;
    const char* value;
  } kCases[] = {
      {{"--show_cmd_normal"}, kShowCmdNormalSwitch, true, ""},
      {{"-show_cmd_normal"}, kShowCmdNormalSwitch, true, ""},
      // The autorun entry's switch is never looked at: it only means "not shown".
      {{"-Mini"}, kShowCmdNormalSwitch, false, ""},
      {{"-Mini"}, "Mini", true, ""},
      {{"--SHOW_CMD_NORMAL"}, kShowCmdNormalSwitch, false, ""},
      {{"--x=A=b"}, "x", true, "A=b"},
      {{"--x=1", "--x=2"}, "x", true, "2"},
      {{"--", "--show_cmd_normal"}, kShowCmdNormalSwitch, false, ""},
      {{"-", "--"}, "", false, ""},
  };
  for (const auto& c : kCases) {
    // The trace names each failing row by its first argument and the switch name.
    SCOPED_TRACE(std::string(c.args[0]) + " " + c.name);
    CommandLine line = Parse(c.args);
    EXPECT_EQ(line.HasSwitch(c.name), c.present);
    // GetSwitchValue is empty both for an absent switch and for one without "=", so only HasSwitch
    // tells the two apart.
    EXPECT_EQ(line.GetSwitchValue(c.name), c.value);
  }
}

TEST(CommandLineTest, ArgumentsKeepTheirOrder) {
  // Trace: "a" and "-" are arguments, "--k=v" is a switch, "b" is an argument, "--" ends the
  // switches, and "--c" becomes an argument.
  CommandLine line = Parse({"a", "-", "--k=v", "b", "--", "--c"});
  EXPECT_EQ(line.args(), (std::vector<std::string>{"a", "-", "b", "--c"}));
  EXPECT_EQ(line.GetSwitchValue("k"), "v");
}

}  // namespace
}  // namespace app
