// Foreign modules known to crash the program, and the message that names them. Any thread.
#ifndef CRASH_MODULE_WARNING_H_
#define CRASH_MODULE_WARNING_H_

#include <optional>
#include <string>
#include <string_view>

namespace crash {

// The display name of a known module, compared without regard to case; nothing otherwise.
std::optional<std::string> KnownModuleDisplayName(std::string_view moduleName);

// The message shown for a crash in a known module (caption: the display name).
std::string ModuleWarningText(std::string_view displayName, std::string_view moduleName);

// ASCII lower case, character by character (module names as the report shows them).
std::string LowerCase(std::string_view text);

}  // namespace crash

#endif  // CRASH_MODULE_WARNING_H_
