#include "proxy/system_proxy.h"

#include <optional>

#include <fmt/format.h>

#include "platform/system_proxy.h"

namespace proxy {
namespace {

constexpr const char* kLoopback = "127.0.0.1";

platform::ProxyServers localServers(int socksPort, int httpPort) {
  return {{kLoopback, socksPort}, {kLoopback, httpPort}, {kLoopback, httpPort}};
}

base::Result<void> checkPorts(int socksPort, int httpPort) {
  for (int port : {socksPort, httpPort}) {
    if (port < 1 || port > 65535) return base::fail(fmt::format("invalid port {}", port));
  }
  return {};
}

// Applies one step to every store, so that a failing store does not keep the
// others from changing; the first failure is the one reported.
template <class Step>
base::Result<void> onEveryStore(platform::ProxySettingsStores& stores, Step step) {
  base::Result<void> outcome;
  for (auto& store : stores) {
    auto done = step(*store);
    if (!done && outcome) outcome = std::unexpected(done.error());
  }
  return outcome;
}

}  // namespace

base::Result<void> SetSystemProxy(int socksPort, int httpPort) {
  auto stores = platform::openProxySettingsStores();
  if (!stores) return base::fail("打开注册表失败: ", stores.error());

  auto servers = checkPorts(socksPort, httpPort);
  if (servers) {
    servers = onEveryStore(*stores, [&](auto& store) { return store.setServers(localServers(socksPort, httpPort)); });
  }
  if (!servers) return base::fail("设置代理服务器失败: ", servers.error());

  auto enabled = onEveryStore(*stores, [](auto& store) { return store.setManual(true); });
  if (!enabled) {
    // With several stores some may have switched on; switch them back off, so
    // that a failed set leaves no application pointed at our core.
    (void)onEveryStore(*stores, [](auto& store) { return store.setManual(false); });
    return base::fail("启用代理失败: ", enabled.error());
  }
  return {};
}

base::Result<void> ClearSystemProxy() {
  auto stores = platform::openProxySettingsStores();
  if (!stores) return base::fail("打开注册表失败: ", stores.error());
  auto disabled = onEveryStore(*stores, [](auto& store) { return store.setManual(false); });
  if (!disabled) return base::fail("禁用代理失败: ", disabled.error());
  return {};
}

base::Result<bool> IsSystemProxyPointingAt(int socksPort, int httpPort) {
  auto stores = platform::openProxySettingsStores();
  if (!stores) return base::fail("打开注册表失败: ", stores.error());
  platform::ProxyServers ours = localServers(socksPort, httpPort);
  // A store that cannot be read does not hide one that points at us.
  std::optional<base::Error> unreadable;
  for (auto& store : *stores) {
    auto state = store->read();
    if (!state) {
      unreadable = unreadable.value_or(state.error());
      continue;
    }
    const auto& servers = state->servers;
    bool pointsAtUs = servers.socks == ours.socks || servers.http == ours.http || servers.https == ours.https;
    if (state->manual && pointsAtUs) return true;
  }
  if (unreadable) return std::unexpected(*unreadable);
  return false;
}

}  // namespace proxy
