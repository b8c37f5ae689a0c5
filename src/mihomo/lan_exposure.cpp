#include "mihomo/lan_exposure.h"

#include <optional>
#include <string>

#include <fmt/format.h>

namespace mihomo {
namespace {

// "host:port" (also "[v6]:port" or ":port") with the host replaced by the
// loopback address; nullopt when the text ends in no decimal port.
std::optional<std::string> onLoopback(const std::string& address) {
  std::size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon + 1 == address.size()) return std::nullopt;
  std::string_view port = std::string_view(address).substr(colon + 1);
  if (port.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return fmt::format("{}:{}", kLoopbackAddress, port);
}

// An address key moved to loopback; one that names no port cannot be
// trusted to stay local and is removed.
void keepOnLoopback(base::Map& map, std::string_view key) {
  const base::Value* present = map.find(key);
  if (!present) return;
  if (auto local = present->isString() ? onLoopback(present->asString()) : std::nullopt) {
    map.set(key, *local);
  } else {
    map.erase(key);
  }
}

}  // namespace

void applyLanAccess(base::Map& config, bool allowLan) {
  keepOnLoopback(config, "external-controller");
  keepOnLoopback(config, "external-controller-tls");
  if (allowLan) {
    config.set("allow-lan", true);
    config.set("bind-address", "*");
    return;
  }
  config.set("allow-lan", false);
  config.set("bind-address", std::string(kLoopbackAddress));
  if (base::Value* listeners = config.find("listeners"); listeners && listeners->ifList()) {
    for (base::Value& listener : *listeners->ifList()) {
      if (base::Map* entry = listener.ifMap()) entry->set("listen", std::string(kLoopbackAddress));
    }
  }
  if (base::Value* dns = config.find("dns"); dns && dns->ifMap()) keepOnLoopback(*dns->ifMap(), "listen");
}

}  // namespace mihomo
