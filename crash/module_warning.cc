#include "crash/module_warning.h"

#include <fmt/printf.h>

namespace crash {

namespace {

struct KnownModule {
  const char* module;
  const char* displayName;
};

constexpr KnownModule kKnownModules[] = {
    {"flash.ocx", "adobe flash"},  {"mshtml.dll", "微软浏览器"},      {"urlmon.dll", "微软浏览器"},
    {"pngfilt.dll", "微软浏览器"}, {"hookaudio.dll", "YY语音"},       {"PycHookDll.dll", "鹏保宝"},
    {"DllInject.dll", "百度杀毒"}, {"sogoupy.ime", "搜狗拼音输入法"},
};

}  // namespace

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

std::optional<std::string> KnownModuleDisplayName(std::string_view moduleName) {
  std::string lower = LowerCase(moduleName);
  for (const KnownModule& known : kKnownModules) {
    if (LowerCase(known.module) == lower) {
      return std::string(known.displayName);
    }
  }
  return std::nullopt;
}

std::string ModuleWarningText(std::string_view displayName, std::string_view moduleName) {
  return fmt::sprintf(
      "您目前使用的%s模块为[%s].\r\n它可能存在一些问题导致Zemor音乐退出。\r\n"
      "您可以把%s更新到最新版本后再使用Zemor音乐",
      displayName, moduleName, displayName);
}

}  // namespace crash
