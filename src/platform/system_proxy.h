#pragma once
// The desktop's per-user proxy settings: where applications look for the
// proxy to use. A desktop may keep them in more than one place (here
// GSettings and, under KDE Plasma, KIO's own file); each place is one store.

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace platform {

struct ProxyServer {
  std::string host;
  int port = 0;
  bool operator==(const ProxyServer&) const = default;
};

struct ProxyServers {
  ProxyServer socks;
  ProxyServer http;
  ProxyServer https;
  bool operator==(const ProxyServers&) const = default;
};

struct ProxySettingsState {
  bool manual = false;  // the manual servers are in use
  ProxyServers servers;
};

class ProxySettingsStore {
 public:
  virtual ~ProxySettingsStore() = default;
  // Short name for log lines ("GSettings", "kioslaverc").
  virtual std::string name() const = 0;
  // Writes the servers; leaves the switch, the bypass list and everything
  // else as it was.
  virtual base::Result<void> setServers(const ProxyServers& servers) = 0;
  // Switches the manual servers on, or proxying off (the servers stay).
  virtual base::Result<void> setManual(bool manual) = 0;
  virtual base::Result<ProxySettingsState> read() = 0;
};

using ProxySettingsStores = std::vector<std::unique_ptr<ProxySettingsStore>>;

// Opens every store this desktop session reads. Fails only when none can be
// opened; a store that fails beside one that opened is logged and left out.
base::Result<ProxySettingsStores> openProxySettingsStores();

}  // namespace platform
