// Sign-in, sign-out, the node list and the saved settings for the page.

#include <fmt/format.h>

#include "base/log.h"
#include "client/app.h"
#include "client/startup_config.h"

namespace client {
namespace {

// What the page shows for the last sign-in error.
std::string loginFailureMessage(const std::optional<base::Error>& lastError) {
  if (!lastError) return "登录失败";
  const std::string& text = lastError->message();
  const std::string prefix = "登录失败: ";
  if (auto at = text.find(prefix); at != std::string::npos) return text.substr(at + prefix.size());
  if (lastError->contains("密码错误次数过多")) return "密码错误次数过多，请 60 分钟后再试";
  if (lastError->contains("HTTP 429")) return "请求过于频繁，请稍后再试";
  if (lastError->contains("HTTP 401") || lastError->contains("邮箱或密码错误")) return "邮箱或密码错误";
  if (lastError->contains("HTTP 404")) return "服务不可用，请检查网络连接";
  if (lastError->contains("HTTP 400")) return "邮箱或密码错误";
  return "载入配置文件失败，请重试或检查网络。";
}

bool isMissingSubscription(const base::Error& error) {
  return error.contains("NO_SUBSCRIPTION") || error.contains("HTTP 403");
}

}  // namespace

base::Result<config::OSSConfig> App::loadRemoteApiList() const {
  AppConfig startup = loadAppConfig(configDir_);
  return configMgr_.LoadOSSConfig(startup.OSSConfigURLs, networkStop_.get_token());
}

xboard::Adapter& App::replaceAdapter(const std::string& baseURL, const std::string& pathPrefix) {
  xboardAdapter_ = xboard::NewAdapter(baseURL, pathPrefix, networkStop_.get_token());
  return *xboardAdapter_;
}

void App::publishSubscription(std::optional<base::Value> config, std::optional<xboard::PackageInfo> package) {
  std::lock_guard state(stateMutex_);
  currentConfig_ = std::move(config);
  currentPackage_ = std::move(package);
  ++configGeneration_;
}

// Runs with accountMutex_ held and stateMutex_ free: every mirror may take
// its full time-out.
bool App::signInOnEveryApi(const config::OSSConfig& apis, const std::string& email, const std::string& password,
                           std::optional<base::Value>& subscription, std::optional<xboard::PackageInfo>& package,
                           std::optional<base::Error>& lastError) {
  const size_t count = apis.API.size();
  for (size_t i = 0; i < count && !networkStop_.stop_requested(); ++i) {
    base::logf("[APP] 🔄 尝试 API [{}/{}]: {}", i + 1, count, apis.API[i]);
    auto& adapter = replaceAdapter(apis.API[i], apis.Path);
    if (auto signedIn = adapter.Login(email, password); !signedIn) {
      base::logf("[APP] ❌ API [{}/{}] 登录失败: {}", i + 1, count, signedIn.error().message());
      lastError = signedIn.error();
      continue;
    }
    base::logf("[APP] ✅ API [{}/{}] 登录成功", i + 1, count);
    if (auto info = adapter.GetSubscribeInfo(); !info) {
      lastError = info.error();
      continue;
    }
    auto config = adapter.GetClashMetaConfig();
    if (!config) {
      if (isMissingSubscription(config.error())) {
        base::log("[APP] ⚠️ 用户没有有效订阅，但登录成功");
        subscription.reset();
        package.reset();
        return true;
      }
      lastError = config.error();
      continue;
    }
    auto extracted = adapter.ExtractNodes(*config);
    if (!extracted) {
      lastError = extracted.error();
      continue;
    }
    subscription = std::move(*config);
    package = std::move(*extracted);
    return true;
  }
  return false;
}

void App::rememberCredentials(const LoginRequest& request, const std::string& password) {
  if (request.RememberMe) {
    std::string mode;
    {
      std::lock_guard state(stateMutex_);
      mode = currentMode_;
    }
    // The login and the mode are replaced; the node, TUN, LAN and rule-renewal
    // choices stay, so an automatic sign-in at every start does not undo them.
    config::UserConfig saved = configMgr_.LoadUserConfig().value_or(config::UserConfig{});
    saved.Email = request.Email;
    saved.Password = password;
    saved.RememberMe = true;
    saved.AutoConnect = true;
    saved.ProxyMode = mode;
    (void)configMgr_.SaveUserConfig(saved);
    return;
  }
  forgetCredentials(/*logLine=*/false);
}

void App::forgetCredentials(bool logLine) {
  auto saved = configMgr_.LoadUserConfig();
  if (!saved) return;
  saved->Email.clear();
  saved->Password.clear();
  saved->RememberMe = false;
  saved->AutoConnect = false;
  if (configMgr_.SaveUserConfig(*saved) && logLine) base::log("[APP] ✅ 已清除自动登录信息");
}

LoginResponse App::Login(const LoginRequest& request) {
  std::lock_guard account(accountMutex_);
  std::string password = request.Password;
  if (password.empty()) {
    auto saved = configMgr_.LoadUserConfig();
    if (!saved || saved->Email != request.Email || saved->Password.empty()) {
      return {.Success = false, .Message = "密码不能为空"};
    }
    password = saved->Password;
    base::log("[APP] 🔄 使用保存的密码进行自动登录");
  }
  auto apis = loadRemoteApiList();
  if (!apis) return {.Success = false, .Message = "ERR_CONFIG_LOAD_FAILED"};

  std::optional<base::Value> subscription;
  std::optional<xboard::PackageInfo> package;
  std::optional<base::Error> lastError;
  if (!signInOnEveryApi(*apis, request.Email, password, subscription, package, lastError)) {
    return {.Success = false, .Message = loginFailureMessage(lastError)};
  }
  publishSubscription(std::move(subscription), package);
  rememberCredentials(request, password);
  auto auth = xboardAdapter_->GetAuthInfo();
  return {.Success = true, .Message = "登录成功", .Data = package, .AuthData = auth.authData,
          .Token = auth.token, .IsAdmin = auth.isAdmin};
}

nlohmann::json App::Logout() {
  std::scoped_lock operations(accountMutex_, connectionMutex_);
  forgetCredentials(/*logLine=*/true);
  xboardAdapter_.reset();
  std::lock_guard state(stateMutex_);
  currentConfig_.reset();
  currentPackage_.reset();
  ++configGeneration_;
  isConnected_ = false;
  connectedSinceMs_ = 0;
  currentNode_.clear();
  currentMode_ = "RULE";
  return {{"success", true}, {"message", "已退出登录"}};
}

std::optional<GetNodesResponse> App::ensureAdapterForNodes(const GetNodesRequest& request) {
  if (xboardAdapter_) return std::nullopt;
  if (!request.Token.empty()) {
    auto apis = loadRemoteApiList();
    if (!apis) return GetNodesResponse{.Message = "加载 OSS 配置失败: " + apis.error().message()};
    replaceAdapter(apis->API.front(), apis->Path).SetToken(request.Token);
    return std::nullopt;
  }
  auto saved = configMgr_.LoadUserConfig();
  if (!saved || saved->Email.empty() || saved->Password.empty()) {
    return GetNodesResponse{.Message = "请先登录（未找到认证信息）", .ErrorCode = "AUTH_REQUIRED"};
  }
  auto apis = loadRemoteApiList();
  if (!apis) return GetNodesResponse{.Message = "加载 OSS 配置失败: " + apis.error().message()};
  if (auto signedIn = replaceAdapter(apis->API.front(), apis->Path).Login(saved->Email, saved->Password);
      !signedIn) {
    return GetNodesResponse{.Message = "自动登录失败: " + signedIn.error().message()};
  }
  return std::nullopt;
}

GetNodesResponse App::GetNodes(const GetNodesRequest& request) {
  std::lock_guard account(accountMutex_);
  if (auto failed = ensureAdapterForNodes(request)) return *failed;
  if (request.ForceRefresh) {
    publishSubscription(std::nullopt, std::nullopt);
  } else {
    std::lock_guard state(stateMutex_);
    if (currentPackage_ && !currentPackage_->Nodes.empty()) return {.Success = true, .Data = currentPackage_};
  }

  if (auto info = xboardAdapter_->GetSubscribeInfo(); !info) {
    return {.Message = "获取订阅信息失败: " + info.error().message()};
  }
  auto config = xboardAdapter_->GetClashMetaConfig();
  if (!config) {
    if (config.error().contains("NO_SUBSCRIPTION")) return {.Message = "用户没有有效订阅", .ErrorCode = "NO_SUBSCRIPTION"};
    return {.Message = "获取配置失败: " + config.error().message()};
  }
  auto package = xboardAdapter_->ExtractNodes(*config);
  if (!package) return {.Message = "提取节点失败: " + package.error().message()};
  base::logf("[APP] ✅ 节点配置获取成功，共 {} 个节点", package->Nodes.size());
  publishSubscription(std::move(*config), *package);
  return {.Success = true, .Data = std::move(*package)};
}

nlohmann::json App::GetUserConfig() {
  nlohmann::json result = nlohmann::json::object();
  auto saved = configMgr_.LoadUserConfig();
  if (!saved) {
    result["proxy_mode"] = "RULE";
  } else {
    result["email"] = saved->Email;
    if (saved->RememberMe && !saved->Password.empty()) result["password"] = saved->Password;
    result["proxy_mode"] = saved->ProxyMode.empty() ? "RULE" : saved->ProxyMode;
    result["last_node"] = saved->LastNode;
    result["tun_enabled"] = saved->TUNEnabled;
    result["auto_connect"] = saved->AutoConnect;
    result["remember_me"] = saved->RememberMe;
    result["allow_lan"] = saved->AllowLAN;
  }
  result["start_at_login"] = startAtLoginOn();  // the autostart entry on disk, not a saved copy
  std::lock_guard state(stateMutex_);
  if (currentPackage_) {
    auto package = xboard::toJson(*currentPackage_);
    for (const char* key : {"package_name", "next_due_date", "transfer_enable", "upload", "download", "nodes"}) {
      result[key] = package.contains(key) ? package[key] : nlohmann::json();
    }
  }
  return result;
}

}  // namespace client
