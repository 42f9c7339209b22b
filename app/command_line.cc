/*
 * Splits argv in one pass into switches, kept in a name-to-value map, and plain arguments, kept in
 * order in a vector. HasSwitch and GetSwitchValue only look names up in that map.
 */
#include "app/command_line.h"

namespace app {

CommandLine::CommandLine(int argc, const char* const* argv) {
  bool switchesEnded = false;
  for (int i = 1; i < argc; ++i) {
    // A null argv entry is read as an empty string. With no prefix, it lands in args_ as an
    // argument.
    std::string_view arg = argv[i] ? argv[i] : "";
    if (switchesEnded) {
      args_.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      switchesEnded = true;
      continue;
    }
    // "--" is tested before "-", so "--x" gets prefix 2 and the name "x" rather than "-x".
    size_t prefix = arg.starts_with("--") ? 2 : arg.starts_with("-") ? 1 : 0;
    // A lone "-" has size 1 equal to its prefix, so it stays an argument.
    if (prefix == 0 || arg.size() == prefix) {
      args_.emplace_back(arg);
      continue;
    }
    std::string_view body = arg.substr(prefix);
    size_t equals = body.find('=');
    std::string name(body.substr(0, equals));
    // For "--x=A=b" the body is "x=A=b" and equals is 1, giving the name "x" and the value "A=b".
    // Without "=", find gives npos and the value is empty.
    std::string value(equals == std::string_view::npos ? std::string_view()
                                                       : body.substr(equals + 1));
    // Assignment overwrites, so for "--x=1 --x=2" the map keeps "2".
    switches_[std::move(name)] = std::move(value);
  }
}

bool CommandLine::HasSwitch(std::string_view name) const {
  return switches_.find(name) != switches_.end();
}

std::string CommandLine::GetSwitchValue(std::string_view name) const {
  auto it = switches_.find(name);
  return it == switches_.end() ? std::string() : it->second;
}

}  // namespace app
