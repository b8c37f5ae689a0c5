#pragma once
// Records of the TUN methods as they cross the bridge.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "base/error.h"
#include "mihomo/tun_config.h"

namespace client {

// The TUN settings request carries the ten fields of the stored record.
using TUNConfigRequest = mihomo::TUNConfig;

struct TUNConfigResponse {
  bool Success = false;                       // "success"
  std::string Message;                        // "message"
  std::optional<mihomo::TUNConfig> Config;    // "config", left out when none
  bool RequiresReconnect = false;             // "requiresReconnect", left out when false
};

// enable, stack, autoRoute, autoRedirect, autoDetectInterface, dnsHijack,
// device, mtu, strictRoute, routeExcludeAddress; missing keys are zero.
base::Result<TUNConfigRequest> tunConfigRequestFromJson(const nlohmann::json& json);
nlohmann::json toJson(const mihomo::TUNConfig& config);
nlohmann::json toJson(const TUNConfigResponse& response);

// RestartAsAdmin's argument: a boolean (null or absent is false).
base::Result<bool> flagFromJson(const nlohmann::json& json);

}  // namespace client
