#include "client/app.h"

#include "base/log.h"
#include "config/build_settings.h"
#include "platform/paths.h"

namespace client {

App::App(config::AppConfig identity, std::string configDir)
    : appConfig_(std::move(identity)),
      configDir_(std::move(configDir)),
      configMgr_(configDir_),
      storageMgr_(configDir_ + "/data") {}

App::~App() {
  // All at once, so the joins below wait for the slowest task, not their sum.
  coreWatch_.request_stop();
  std::lock_guard lock(backgroundMutex_);
  for (auto& task : background_) task.request_stop();
}

std::unique_ptr<App> NewApp(const config::AppConfig& identity) {
  std::string home = platform::homeDirectory();
  std::string dirName = config::getConfigDirName(identity.AppName);
  std::string configDir = home.empty() ? dirName : home + "/" + dirName;
  return std::make_unique<App>(identity, configDir);
}

std::string App::GetVersion() const {
  if (!appConfig_.Version.empty()) {
    base::logf("[AppUpdate] 📦 当前应用版本 (从 appConfig): {}", appConfig_.Version);
    return appConfig_.Version;
  }
  base::logf("[AppUpdate] ⚠️ appConfig.Version 为空: \"{}\"", appConfig_.Version);
  std::string fallback = config::GetConfig().Version;
  base::logf("[AppUpdate] ⚠️ 使用回退版本 (config.GetConfig): {}", fallback);
  if (fallback.empty() || fallback == "1.0.0") {
    base::log("[AppUpdate] ❌ 警告：版本号注入可能失败，返回默认值 1.0.0");
    base::log("[AppUpdate] ℹ️ 构建时请设置 KORVATH_APP_VERSION 注入版本号");
  }
  return fallback;
}

std::map<std::string, std::string> App::GetPlatform() const {
  return {{"os", platform::operatingSystemName()}, {"arch", platform::architectureName()}};
}

std::string getAppUserAgent() {
  return fmt::format("PLOVERAPP/{} ({}; {}) AppleWebKit/537.36 (KHTML, like Gecko)", config::build::kVersion,
                     "Windows NT 10.0", "Win64; x64");
}

}  // namespace client
