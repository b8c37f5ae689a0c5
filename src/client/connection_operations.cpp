// Connect, disconnect and steer the running core; the rule overrides of a profile.

#include <chrono>
#include <thread>

#include "base/log.h"
#include "client/app.h"
#include "mihomo/manager.h"
#include "proxy/system_proxy.h"
#include "rules/downloader.h"

namespace client {
namespace {

constexpr auto kSecondClearDelay = std::chrono::milliseconds(500);

std::string upperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

base::Value nodeDescriptor(const std::string& tag) { return base::Value(base::Map{{"tag", tag}, {"name", tag}}); }

std::int64_t unixTimeMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void App::setCoreManager(std::shared_ptr<mihomo::Manager> manager) {
  std::lock_guard lock(servicesMutex_);
  mihomoMgr_ = std::move(manager);
}

void App::setRulesDownloader(std::shared_ptr<const rules::Downloader> downloader) {
  std::lock_guard lock(servicesMutex_);
  rulesDownloader_ = std::move(downloader);
}

std::shared_ptr<mihomo::Manager> App::coreManager() const {
  std::lock_guard lock(servicesMutex_);
  return mihomoMgr_;
}

std::shared_ptr<const rules::Downloader> App::rulesDownloader() const {
  std::lock_guard lock(servicesMutex_);
  return rulesDownloader_;
}

ConnectResponse App::Connect(const ConnectRequest& request) {
  std::lock_guard connection(connectionMutex_);
  return connectLocked(request);
}

ConnectResponse App::connectLocked(const ConnectRequest& request) {
  // The fetched configuration is rewritten, and kept so, as the providers'
  // local copies are meant to stay; a configuration from the page is used
  // once. The rewrite works on a copy, so no lock is held meanwhile.
  std::optional<base::Value> config;
  std::optional<std::uint64_t> fetchedGeneration;
  if (request.ClashConfig.isMap() && !request.ClashConfig.asMap().empty()) {
    config = request.ClashConfig;
  } else {
    std::lock_guard state(stateMutex_);
    if (currentConfig_ && currentConfig_->isMap() && !currentConfig_->asMap().empty()) {
      config = *currentConfig_;
      fetchedGeneration = configGeneration_;
    }
  }
  if (!config) return {.Success = false, .Message = "请先登录并获取配置"};

  if (auto downloader = rulesDownloader()) {
    base::log("[APP] 🔄 开始处理规则集...");
    downloader->UpdateClashRuleProviders(*config);
    downloader->UpdateRuleSetPaths(*config);
    base::log("[APP] ✅ 规则集处理完成");
    if (fetchedGeneration) {
      std::lock_guard state(stateMutex_);
      if (configGeneration_ == *fetchedGeneration) currentConfig_ = *config;
    }
  } else {
    base::log("[APP] ⚠️ 规则集下载器未初始化，跳过规则集处理");
  }

  base::logf("[APP] 🔗 连接请求 - 节点: {}, 模式: {}, 内核: Mihomo", request.NodeTag, request.Mode);
  if (const base::Value& proxies = config->get("proxies"); proxies.isList()) {
    base::log("[APP] 📦 选择节点前的配置:");
    base::logf("[APP]   - 总节点数量: {}", proxies.size());
  }
  auto manager = coreManager();
  if (!manager) return {.Success = false, .Message = "Mihomo 管理器未初始化"};
  const base::Value node = nodeDescriptor(request.NodeTag);
  // The proxy ports stay on loopback unless the user allowed LAN connections.
  manager->SetLanAccess(configMgr_.LoadUserConfig().value_or(config::UserConfig{}).AllowLAN);
  auto adjusted = manager->AdjustConfig(*config, request.Mode, &node);
  if (!adjusted) {
    base::logf("[APP] ❌ 调整配置失败: {}", adjusted.error().message());
    return {.Success = false, .Message = "调整配置失败: " + adjusted.error().message()};
  }
  base::logf("[APP] ✅ 配置调整成功，已选择节点: {}", request.NodeTag);
  if (auto saved = manager->SaveConfig(*adjusted); !saved) {
    return {.Success = false, .Message = "保存配置失败: " + saved.error().message()};
  }
  if (auto started = manager->Start(); !started) {
    return {.Success = false, .Message = "启动 Mihomo 失败: " + started.error().message()};
  }
  if (auto tun = manager->GetTUNConfig(); tun && tun->Enable) {
    base::log("[APP] ℹ️ TUN 模式已启用，跳过系统代理设置（TUN 和系统代理互斥）");
  } else if (auto set = proxy::SetSystemProxy(mihomo::kSocksPort, mihomo::kHTTPPort); !set) {
    (void)manager->Stop();
    return {.Success = false, .Message = "设置系统代理失败: " + set.error().message()};
  } else {
    base::log("[APP] ✅ 已设置系统代理");
  }

  {
    std::lock_guard state(stateMutex_);
    currentNode_ = request.NodeTag;
    currentMode_ = request.Mode;
    isConnected_ = true;
    connectedSinceMs_ = unixTimeMs();
    disconnectReason_.clear();
  }
  startCoreWatch();
  if (auto saved = configMgr_.LoadUserConfig()) {
    saved->LastNode = request.NodeTag;
    saved->ProxyMode = request.Mode;
    (void)configMgr_.SaveUserConfig(*saved);
  }
  return {.Success = true, .Message = "连接成功"};
}

ConnectResponse App::Disconnect() {
  std::lock_guard connection(connectionMutex_);
  return disconnectLocked();
}

ConnectResponse App::disconnectLocked() {
  if (auto manager = coreManager()) {
    if (auto stopped = manager->Stop(); !stopped) {
      base::logf("[APP] ⚠️ 停止 Mihomo 失败: {}，继续清理", stopped.error().message());
    }
  }
  base::log("[APP] 🔄 正在清除系统代理...");
  if (auto cleared = proxy::ClearSystemProxy(); !cleared) {
    base::logf("[APP] ⚠️ 清除系统代理失败: {}（继续执行）", cleared.error().message());
  } else {
    base::log("[APP] ✅ 系统代理已清除");
  }
  std::this_thread::sleep_for(kSecondClearDelay);
  if (auto cleared = proxy::ClearSystemProxy(); !cleared) {
    base::logf("[APP] ⚠️ 二次清除系统代理失败: {}", cleared.error().message());
  }
  std::lock_guard state(stateMutex_);
  isConnected_ = false;
  connectedSinceMs_ = 0;
  currentNode_.clear();
  disconnectReason_.clear();
  return {.Success = true, .Message = "已断开连接"};
}

ConnectResponse App::RestartCore() {
  std::lock_guard connection(connectionMutex_);
  std::string node, mode;
  {
    std::lock_guard state(stateMutex_);
    if (currentNode_.empty()) return {.Success = false, .Message = "当前未连接任何节点，无法重启内核"};
    if (!isConnected_) return {.Success = true, .Message = "当前未连接，配置已更新，将在下次连接时生效"};
    node = currentNode_;
    mode = currentMode_.empty() ? "RULE" : currentMode_;
  }
  base::logf("[APP] 🔄 正在重启内核以应用最新配置（节点: {}, 模式: {}）...", node, mode);
  // Stop returns once the old core is gone, and the new one is waited for
  // until it answers: no pause in between.
  disconnectLocked();
  ConnectResponse result = connectLocked({.NodeTag = node, .Mode = mode});
  if (result.Success) {
    base::log("[APP] ✅ 内核重启完成");
  } else {
    base::logf("[APP] ⚠️ 内核重启失败: {}", result.Message);
  }
  return result;
}

SwitchModeResponse App::SwitchMode(const SwitchModeRequest& request) {
  const std::string mode = upperAscii(request.Mode);
  if (mode != "RULE" && mode != "GLOBAL" && mode != "DIRECT") {
    return {.Success = false, .Message = "不支持的模式: " + request.Mode};
  }
  std::lock_guard connection(connectionMutex_);
  if (!connected()) return {.Success = false, .Message = "未连接，请先连接后再切换模式"};
  auto manager = coreManager();
  if (!manager) return {.Success = false, .Message = "Mihomo 管理器未初始化"};
  auto switched = manager->SwitchMode(mode);
  // The manager only stores the new mode; the page reconnects to apply it.
  std::string why = switched ? std::string(mihomo::kRestartNeeded) : switched.error().message();
  return {.Success = false, .Message = "切换模式失败: " + why};
}

nlohmann::json App::GetStatus() {
  auto manager = coreManager();
  bool isConnected = false;
  std::string mode;
  {
    std::lock_guard state(stateMutex_);
    isConnected = isConnected_;
    mode = currentMode_;
  }
  if (mode.empty()) {
    // Asked of the running core without holding the state lock.
    mode = "RULE";
    if (isConnected && manager) {
      if (auto running = manager->GetCurrentMode(); running && !running->empty()) mode = *running;
    }
    std::lock_guard state(stateMutex_);
    if (currentMode_.empty()) currentMode_ = mode;
  }
  const int coreStatus = manager ? manager->GetStatus() : 0;
  std::lock_guard state(stateMutex_);
  nlohmann::json status = {{"connected", isConnected_},
                           {"current_node", currentNode_},
                           {"mode", currentMode_},
                           {"mihomo_status", coreStatus},
                           {"connected_since", isConnected_ ? connectedSinceMs_ : 0}};
  if (!isConnected_ && !disconnectReason_.empty()) status["disconnect_reason"] = disconnectReason_;
  return status;
}

GetRuleFileResponse App::GetRuleFile(const GetRuleFileRequest& request) {
  auto manager = coreManager();
  if (!manager) return {.Success = false, .Message = "Mihomo 管理器未初始化"};
  auto file = manager->GetRulesManager().LoadRuleFile(request.ProfileID);
  if (!file) return {.Success = false, .Message = "加载规则文件失败: " + file.error().message()};
  return {.Success = true, .Message = "获取成功",
          .Data = RuleFileRecord{.Prepend = file->Prepend, .Append = file->Append, .Delete = file->Delete}};
}

SetRuleFileResponse App::SetRuleFile(const SetRuleFileRequest& request) {
  auto manager = coreManager();
  if (!manager) return {.Success = false, .Message = "Mihomo 管理器未初始化"};
  mihomo::RuleFile file{.Prepend = request.RuleFile.Prepend, .Append = request.RuleFile.Append,
                        .Delete = request.RuleFile.Delete};
  if (auto saved = manager->GetRulesManager().SaveRuleFile(request.ProfileID, file); !saved) {
    return {.Success = false, .Message = "保存规则文件失败: " + saved.error().message()};
  }
  return {.Success = true, .Message = "保存成功"};
}

}  // namespace client
