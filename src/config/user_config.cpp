#include "config/user_config.h"

#include <nlohmann/json.hpp>

namespace config {
namespace {

using Json = nlohmann::ordered_json;

// Missing and null keys keep their zero value; a value of the wrong type is
// an error, as a typed decoder would report it.
template <class T>
void readField(const Json& object, const char* key, T& field) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return;
  if constexpr (std::is_same_v<T, bool>) {
    if (!found->is_boolean()) throw std::invalid_argument(std::string("字段 ") + key + " 不是布尔值");
  } else if constexpr (std::is_integral_v<T>) {
    if (!found->is_number_integer()) throw std::invalid_argument(std::string("字段 ") + key + " 不是整数");
  } else {
    if (!found->is_string()) throw std::invalid_argument(std::string("字段 ") + key + " 不是文本");
  }
  field = found->get<T>();
}

// The parser quotes the text it stopped at, which may be a password.
std::string withoutQuotedInput(std::string message) {
  if (auto cut = message.find("; last read"); cut != std::string::npos) message.resize(cut);
  return message;
}

}  // namespace

std::string userConfigToJson(const UserConfig& config) {
  Json json = Json::object();
  json["email"] = config.Email;
  if (!config.Password.empty()) json["password"] = config.Password;
  json["remember_me"] = config.RememberMe;
  json["auto_connect"] = config.AutoConnect;
  if (!config.LastNode.empty()) json["last_node"] = config.LastNode;
  if (!config.ProxyMode.empty()) json["proxy_mode"] = config.ProxyMode;
  if (config.TUNEnabled) json["tun_enabled"] = true;
  if (config.RuleRenew != 0) json["rule_renew"] = config.RuleRenew;
  if (config.AllowLAN) json["allow_lan"] = true;
  return json.dump(2);
}

base::Result<UserConfig> userConfigFromJson(std::string_view text) {
  try {
    Json json = Json::parse(text);
    if (!json.is_object()) return base::fail("配置不是 JSON 对象");
    UserConfig config;
    readField(json, "email", config.Email);
    readField(json, "password", config.Password);
    readField(json, "remember_me", config.RememberMe);
    readField(json, "auto_connect", config.AutoConnect);
    readField(json, "last_node", config.LastNode);
    readField(json, "proxy_mode", config.ProxyMode);
    readField(json, "tun_enabled", config.TUNEnabled);
    readField(json, "rule_renew", config.RuleRenew);
    readField(json, "allow_lan", config.AllowLAN);
    return config;
  } catch (const std::exception& error) {
    return base::fail(withoutQuotedInput(error.what()));
  }
}

}  // namespace config
