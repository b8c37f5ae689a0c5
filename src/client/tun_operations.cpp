// TUN mode from the page: its settings, the privileged service that runs a
// TUN core, and the start-up alignment of the stored settings with the
// user's saved choice. TUN and the system proxy exclude each other.

#include <chrono>
#include <thread>

#include "base/log.h"
#include "client/app.h"
#include "client/stoppable_wait.h"
#include "mihomo/manager.h"
#include "proxy/system_proxy.h"

namespace client {
namespace {

constexpr const char* kNoManager = "Mihomo 管理器未初始化";
constexpr std::chrono::seconds kServiceReadyWait{2};
constexpr std::chrono::milliseconds kServiceReadyPoll{25};
constexpr std::chrono::milliseconds kRestoreDelay{500};
constexpr std::chrono::seconds kRestoreFollowUpDelay{1};

nlohmann::json outcome(bool success, const std::string& message) {
  return {{"success", success}, {"message", message}};
}

bool permitted(mihomo::Manager& manager) {
  auto check = manager.CheckTunPermissions();
  return check && *check;
}

// While connected the system proxy follows the switch at once.
void switchSystemProxy(bool enable, bool wasEnabled) {
  if (enable && !wasEnabled) {
    base::log("[APP] 🔄 TUN 模式已启用，清除系统代理（互斥）");
    if (auto cleared = proxy::ClearSystemProxy(); !cleared) {
      base::logf("[APP] ⚠️ 清除系统代理失败: {}", cleared.error().message());
    }
  } else if (!enable && wasEnabled) {
    base::log("[APP] 🔄 TUN 模式已禁用，重新设置系统代理");
    if (auto set = proxy::SetSystemProxy(mihomo::kSocksPort, mihomo::kHTTPPort); !set) {
      base::logf("[APP] ⚠️ 设置系统代理失败: {}", set.error().message());
    }
  }
}

}  // namespace

TUNConfigResponse App::GetTUNConfig() {
  auto manager = coreManager();
  if (!manager) return {.Success = false, .Message = kNoManager};
  auto settings = manager->GetTUNConfig();
  if (!settings) return {.Success = false, .Message = "获取 TUN 配置失败: " + settings.error().message()};
  return {.Success = true, .Message = "", .Config = *settings};
}

TUNConfigResponse App::SetTUNConfig(const TUNConfigRequest& request) {
  auto manager = coreManager();
  if (!manager) return {.Success = false, .Message = kNoManager};
  auto previous = manager->GetTUNConfig();
  const bool wasEnabled = previous && previous->Enable;
  if (auto stored = manager->SetTUNConfig(request); !stored) {
    return {.Success = false, .Message = "设置 TUN 配置失败: " + stored.error().message()};
  }
  if (auto saved = configMgr_.LoadUserConfig()) {
    saved->TUNEnabled = request.Enable;
    (void)configMgr_.SaveUserConfig(*saved);
  }
  const bool isConnected = connected();
  if (isConnected) switchSystemProxy(request.Enable, wasEnabled);
  const bool requiresReconnect = isConnected && request.Enable != wasEnabled;

  if (request.Enable) {
    auto check = manager->CheckTunPermissions();
    if (!check) return {.Success = false, .Message = "检查权限失败: " + check.error().message()};
    if (!*check) {
      if (auto handled = handleTunPermissionCheckFailed(); !handled) {
        return {.Success = false, .Message = handled.error().message()};
      }
      if (!permitted(*manager)) return {.Success = false, .Message = "ERR_SERVICE_NOT_READY"};
    }
  }
  if (requiresReconnect) {
    base::log(request.Enable ? "[APP] 🔄 TUN 模式已启用，需要重启内核以应用配置"
                             : "[APP] 🔄 TUN 模式已禁用，需要重启内核以恢复系统代理");
    return {.Success = true, .Message = "TUN 配置已更新，需要重新连接以应用配置", .Config = request, .RequiresReconnect = true};
  }
  return {.Success = true, .Message = "TUN 配置已更新", .Config = request};
}

base::Result<void> App::handleTunPermissionCheckFailed() {
  base::log("[APP] 🔄 检测到服务未运行，尝试自动安装服务...");
  auto manager = coreManager();
  if (!manager) return base::fail("ERR_SERVICE_CLIENT_NOT_INITIALIZED");
  if (!manager->GetServiceClient().TryInstallService()) return base::fail("ERR_SERVICE_MISSING_OR_CORRUPTED");
  base::log("[APP] ✅ 服务安装成功，等待服务就绪...");
  // Ready means its command socket is there; the caller checks once more.
  const auto deadline = std::chrono::steady_clock::now() + kServiceReadyWait;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto ready = manager->CheckTunPermissions(); ready && *ready) break;
    std::this_thread::sleep_for(kServiceReadyPoll);
  }
  return {};
}

nlohmann::json App::CheckTunPermissions() {
  auto manager = coreManager();
  if (!manager) return {{"success", false}, {"message", kNoManager}, {"hasPermissions", false}};
  auto check = manager->CheckTunPermissions();
  if (!check) {
    return {{"success", false}, {"message", "检查权限失败: " + check.error().message()}, {"hasPermissions", false}};
  }
  return {{"success", true}, {"hasPermissions", *check}};
}

nlohmann::json App::GrantTunPermissions() {
  if (!coreManager()) return outcome(false, kNoManager);
  return outcome(true, "权限授予成功");
}

nlohmann::json App::SetupFirewall() {
  auto manager = coreManager();
  if (!manager) return outcome(false, kNoManager);
  if (auto done = manager->SetupFirewall(); !done) return outcome(false, "配置防火墙失败: " + done.error().message());
  return outcome(true, "防火墙配置成功");
}

nlohmann::json App::RestartAsAdmin(bool) { return outcome(false, "Windows 服务模式下不需要以管理员身份重启"); }

nlohmann::json App::TryInstallService() {
  auto manager = coreManager();
  if (!manager) return outcome(false, kNoManager);
  if (!manager->GetServiceClient().TryInstallService()) {
    return outcome(false, "服务安装失败，需要管理员权限。请重新安装应用程序。");
  }
  return outcome(true, "服务安装成功");
}

bool App::restoreTunState(std::stop_token stop) {
  if (!waitUnlessStopped(stop, kRestoreDelay)) return false;
  auto manager = coreManager();
  auto saved = configMgr_.LoadUserConfig();
  if (!manager || !saved) return false;
  if (saved->TUNEnabled) {
    base::log("[APP] 🔄 检测到用户配置中 TUN 已启用，开始恢复...");
    auto check = manager->CheckTunPermissions();
    if (!check) {
      base::logf("[APP] ⚠️ 检查 TUN 权限失败: {}，跳过恢复", check.error().message());
      return false;
    }
    if (!*check) {
      base::log("[APP] ⚠️ TUN 权限检查失败或服务未响应");
      return false;
    }
    auto settings = manager->GetTUNConfig();
    if (!settings) {
      base::logf("[APP] ⚠️ 读取 TUN 配置失败: {}", settings.error().message());
    } else if (settings->Enable) {
      base::log("[APP] ✅ TUN 状态已与用户配置一致（enable=true）");
    } else {
      base::log("[APP] 🔄 恢复 TUN 状态（从用户配置）");
      settings->Enable = true;
      if (auto stored = manager->SetTUNConfig(*settings); !stored) {
        base::logf("[APP] ⚠️ 恢复 TUN 配置失败: {}", stored.error().message());
      } else {
        base::log("[APP] ✅ TUN 状态已恢复（enable=true）");
      }
    }
  } else if (auto settings = manager->GetTUNConfig(); settings && settings->Enable) {
    base::log("[APP] 🔄 同步 TUN 状态（用户配置中未启用，禁用 TUN）");
    settings->Enable = false;
    if (auto stored = manager->SetTUNConfig(*settings); !stored) {
      base::logf("[APP] ⚠️ 同步 TUN 配置失败: {}", stored.error().message());
    }
  }
  return true;
}

void App::verifyTunPermissionAfterRestore(std::stop_token stop) {
  if (!waitUnlessStopped(stop, kRestoreFollowUpDelay)) return;
  auto manager = coreManager();
  if (!manager) return;
  auto settings = manager->GetTUNConfig();
  if (!settings || !settings->Enable) return;
  auto check = manager->CheckTunPermissions();
  if (!check) {
    base::logf("[APP] ⚠️ TUN 权限检查失败: {}", check.error().message());
  } else if (*check) {
    base::log("[APP] ✅ TUN 权限验证通过");
  } else {
    base::log("[APP] ⚠️ TUN 已启用但权限不足，请手动授予权限");
  }
}

std::function<void()> tunRestoreTask(App& app) {
  return [&app] {
    // Owned by the application object: a quit in the first seconds stops it.
    app.runInBackground([&app](std::stop_token stop) {
      if (app.restoreTunState(stop)) app.verifyTunPermissionAfterRestore(stop);
      app.connectAtLogin(stop);  // after the restore, so it connects with the restored TUN settings
    });
  };
}

}  // namespace client
