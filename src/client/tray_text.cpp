#include "client/tray_text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

namespace client {
namespace {

using TextTable = std::map<std::string, std::map<std::string, std::string>>;

const TextTable& trayTexts() {
  static const TextTable texts{
      {"zh-CN",
       {{"showWindow", "显示窗口"},
        {"showWindowTooltip", "显示主窗口"},
        {"quit", "退出"},
        {"quitTooltip", "退出应用程序"},
        {"title", "Veskaro VPN"}}},
      {"en-US",
       {{"showWindow", "Show Window"},
        {"showWindowTooltip", "Show main window"},
        {"quit", "Quit"},
        {"quitTooltip", "Quit application"},
        {"title", "Veskaro VPN"}}},
  };
  return texts;
}

std::string firstLocaleVariable() {
  for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "";
}

}  // namespace

std::string getTrayLanguage() {
  std::string locale = firstLocaleVariable();
  std::transform(locale.begin(), locale.end(), locale.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (locale.starts_with("zh")) return "zh-CN";
  if (locale.starts_with("en")) return "en-US";
  return "zh-CN";
}

std::string getTrayText(const std::string& key) {
  const auto& texts = trayTexts();
  auto language = texts.find(getTrayLanguage());
  if (language == texts.end()) language = texts.find("zh-CN");
  auto text = language->second.find(key);
  return text == language->second.end() ? key : text->second;
}

}  // namespace client
