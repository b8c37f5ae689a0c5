#pragma once
// The TUN settings, kept in the configuration store under "tun".

#include <cstdint>
#include <string>
#include <vector>

#include "base/value.h"

namespace mihomo {

// Field defaults are the values used when the store lacks the key.
struct TUNConfig {
  bool Enable = false;
  std::string Stack = "mixed";
  bool AutoRoute = true;
  bool AutoRedirect = false;
  bool AutoDetectInterface = true;
  std::vector<std::string> DNSHijack = {"any:53"};
  std::string Device = "Mihomo";
  std::int64_t MTU = 1500;
  bool StrictRoute = false;
  std::vector<std::string> RouteExcludeAddress;

  friend bool operator==(const TUNConfig&, const TUNConfig&) = default;
};

// Reads a stored "tun" value leniently: each key is taken only when its value
// has the right kind ("mtu" also from decimal text); a value that is not a
// mapping gives the defaults.
TUNConfig tunConfigFromTree(const base::Value& tun);

// The "tun" mapping written for these settings: enable, stack, auto-route and
// auto-detect-interface always; device, mtu, strict-route, dns-hijack and
// route-exclude-address only when set (non-empty, above 0, true);
// auto-redirect never.
base::Map tunSection(const TUNConfig& settings);

}  // namespace mihomo
