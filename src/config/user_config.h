#pragma once
// The signed-in user's persistent choices, kept sealed in "user.json".

#include <cstdint>
#include <string>

#include "base/error.h"

namespace config {

struct UserConfig {
  std::string Email;
  std::string Password;
  bool RememberMe = false;
  bool AutoConnect = false;
  std::string LastNode;
  std::string ProxyMode;
  bool TUNEnabled = false;
  std::int64_t RuleRenew = 0;
  // The core's proxy ports open to the local network; off keeps them on loopback.
  bool AllowLAN = false;

  bool operator==(const UserConfig&) const = default;
};

// JSON with two-space indentation; empty optional fields are left out.
std::string userConfigToJson(const UserConfig& config);
base::Result<UserConfig> userConfigFromJson(std::string_view text);

}  // namespace config
