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
        {"title", "Veskaro VPN"},
        {"notConnected", "未连接"},
        {"connectedTo", "已连接: "},
        {"modeRule", "规则"},
        {"modeGlobal", "全局"}}},
      {"en-US",
       {{"showWindow", "Show Window"},
        {"showWindowTooltip", "Show main window"},
        {"quit", "Quit"},
        {"quitTooltip", "Quit application"},
        {"title", "Veskaro VPN"},
        {"notConnected", "Not connected"},
        {"connectedTo", "Connected: "},
        {"modeRule", "Rule"},
        {"modeGlobal", "Global"}}},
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

std::string getTrayStatusText(const nlohmann::json& status) {
  if (!status.is_object() || !status.value("connected", false)) return getTrayText("notConnected");
  std::string mode = status.value("mode", "");
  std::transform(mode.begin(), mode.end(), mode.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  std::string text = getTrayText("connectedTo") + status.value("current_node", "");
  if (mode == "RULE" || mode == "GLOBAL") text += " · " + getTrayText(mode == "RULE" ? "modeRule" : "modeGlobal");
  return text;
}

}  // namespace client
