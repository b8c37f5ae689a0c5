// The core manager's side of TUN mode: the core runs under the privileged
// service, which is asked for by its socket.

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/log.h"
#include "base/yaml.h"
#include "mihomo/manager.h"

namespace mihomo {
namespace {

base::Value stringList(const std::vector<std::string>& items) {
  base::List list;
  for (const std::string& item : items) list.emplace_back(item);
  return base::Value(std::move(list));
}

// Every field written, also when empty or zero: the service's core sees no
// stored defaults of its own.
base::Value serviceTunSection(const TUNConfig& settings) {
  base::Map tun{
      {"enable", true},
      {"stack", settings.Stack},
      {"auto-route", settings.AutoRoute},
      {"auto-detect-interface", settings.AutoDetectInterface},
      {"device", settings.Device},
      {"mtu", settings.MTU},
      {"strict-route", settings.StrictRoute},
      {"dns-hijack", stringList(settings.DNSHijack)},
  };
  if (!settings.RouteExcludeAddress.empty()) tun.set("route-exclude-address", stringList(settings.RouteExcludeAddress));
  return base::Value(std::move(tun));
}

}  // namespace

base::Result<void> Manager::startWithService(const base::Value& stored) {
  base::Value config = stored;
  if (int port = apiPort(); port > 0) config.set("external-controller", fmt::format("127.0.0.1:{}", port));
  if (std::string secret = apiSecret(); !secret.empty()) config.set("secret", secret);
  if (auto tun = GetTUNConfig(); tun && tun->Enable) {
    config.set("tun", serviceTunSection(*tun));
    base::log("[Mihomo] 🛡️ TUN 配置已注入到配置数据");
  }
  std::string yaml = base::toYaml(config);
  base::logf("[Mihomo] 📦 使用内存方式传递配置到服务（大小: {} 字节）", yaml.size());
  // A core the service still runs from an earlier connect would keep its old
  // configuration and refuse the new start; it is replaced instead.
  (void)serviceClient_.StopCore();
  if (auto started = serviceClient_.StartCoreWithConfig(mihomoPath_, "", yaml); !started) {
    return base::fail("服务启动失败: ", started.error());
  }
  useServiceMode_ = true;
  base::log("[Mihomo] ✅ 服务启动命令已发送（内存方式）");
  return {};
}

base::Result<bool> Manager::CheckTunPermissions() {
  struct stat status {};
  std::string socket = serviceClient_.getPipeName("cmd");
  return ::stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

base::Result<void> Manager::SetupFirewall() {
  // The core's listeners and the bridge are on loopback only: no firewall
  // rule is needed for them on this system.
  base::log("[Firewall] ℹ️ 本系统无需防火墙规则（内核与客户端仅监听回环地址）");
  base::log("[Firewall] ✅ 防火墙规则配置成功");
  return {};
}

}  // namespace mihomo
