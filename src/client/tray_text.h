#pragma once
// The tray's texts in Chinese or English, chosen from the locale variables.

#include <string>

#include <nlohmann/json.hpp>

namespace client {

// "zh-CN" or "en-US" from LANG, else LC_ALL, else LC_MESSAGES; Chinese unless
// the first one set names English. Read anew at every call.
std::string getTrayLanguage();

// The text of `key` in the current tray language; the key itself when the
// table has no such text.
std::string getTrayText(const std::string& key);

// The tray's status for GetStatus's record: "Connected: <node> · Rule"
// or "Not connected", in the tray language.
std::string getTrayStatusText(const nlohmann::json& status);

}  // namespace client
