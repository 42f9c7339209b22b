#ifndef APP_COMMAND_LINE_H_
#define APP_COMMAND_LINE_H_

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The switch that makes the program show its window at start; without it (as when the autorun
// entry starts it with "-Mini") the window starts hidden.
inline constexpr char kShowCmdNormalSwitch[] = "show_cmd_normal";

// The program's command line. A switch starts with "--" or "-" and is longer than its prefix (a
// lone "-" is an argument); its name ends at the first "=", after which comes its value. A lone
// "--" ends the switches: everything after it is an argument. Names are case-sensitive; when a
// switch is repeated, the last value wins. argv[0] (the program) is skipped.
class CommandLine {
 public:
  CommandLine(int argc, const char* const* argv);

  bool HasSwitch(std::string_view name) const;
  // The switch's value; empty when absent or given without "=".
  std::string GetSwitchValue(std::string_view name) const;
  // What is not a switch, in order.
  const std::vector<std::string>& args() const { return args_; }

 private:
  std::map<std::string, std::string, std::less<>> switches_;
  std::vector<std::string> args_;
};

}  // namespace app

#endif  // APP_COMMAND_LINE_H_
