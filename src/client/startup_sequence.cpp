#include "client/startup_sequence.h"

#include <future>
#include <memory>

#include "base/log.h"
#include "base/stale_save_files.h"
#include "mihomo/manager.h"
#include "platform/child_process.h"
#include "proxy/system_proxy.h"
#include "rules/downloader.h"

namespace client {
namespace {

void runHook(const std::function<void()>& hook) {
  if (hook) hook();
}

// On a thread that `app` owns: a quit stops the download and joins it.
std::shared_future<void> startRuleSetDownload(App& app, std::string rulesDir, std::vector<MihomoRuleSetInfo> ruleSets) {
  auto task = std::make_shared<std::packaged_task<void(std::stop_token)>>(
      [rulesDir = std::move(rulesDir), ruleSets = std::move(ruleSets)](std::stop_token stop) {
        base::log("[APP] 🔄 开始下载 Mihomo 规则集文件...");
        if (auto downloaded = downloadMihomoRuleSets(rulesDir, ruleSets, stop); !downloaded) {
          base::logf("[APP] ⚠️ Mihomo 规则集下载失败: {}", downloaded.error().message());
        } else if (!stop.stop_requested()) {
          base::log("[APP] ✅ Mihomo 规则集下载完成");
        }
      });
  std::shared_future<void> done = task->get_future().share();
  app.runInBackground([task](std::stop_token stop) { (*task)(std::move(stop)); });
  return done;
}

}  // namespace

bool clearProxyLeftByKilledClient() {
  auto pointing = proxy::IsSystemProxyPointingAt(static_cast<int>(mihomo::kSocksPort),
                                                 static_cast<int>(mihomo::kHTTPPort));
  if (!pointing || !*pointing) return false;
  if (!platform::findProcessesNamed(mihomo::kCoreProgramName).empty()) return false;
  if (auto cleared = proxy::ClearSystemProxy(); !cleared) {
    base::logf("[APP] ⚠️ 系统代理仍指向内核端口但内核未运行，清除失败: {}", cleared.error().message());
    return false;
  }
  base::log("[APP] ⚠️ 系统代理仍指向内核端口但内核未运行（上次未正常退出），已清除系统代理");
  return true;
}

StartupTasks runStartupSequence(App& app, const StartupHooks& hooks, const StartupSteps& steps) {
  runHook(hooks.platformStartup);
  runHook(hooks.postTrayReady);

  const std::string corePath = steps.locateCore();
  auto manager = mihomo::NewManager(corePath, app.configDir());
  // TUN can run when the service is there to start its core.
  manager->SetTunPermissionCheck([owner = manager.get()] { return owner->CheckTunPermissions(); });
  app.setCoreManager(std::move(manager));
  base::log(mihomo::isSmartCorePath(corePath) ? "[APP] 📦 使用代理内核: Mihomo Smart"
                                              : "[APP] 📦 使用代理内核: Mihomo (普通版本，不支持 Smart 组)");
  const std::string rulesDir = app.configDir() + "/" + std::string(mihomo::kRulesDirectory);
  base::removeStaleSaveFilesIn({app.configDir(), app.dataDir(), rulesDir});  // left by saves killed midway
  app.setRulesDownloader(std::make_shared<rules::Downloader>(rulesDir, app.configDir(), std::vector<std::string>{}));
  // A client killed while connected left the proxy pointing at nothing.
  clearProxyLeftByKilledClient();

  AppConfig startup = steps.loadStartupConfig(app.configDir());
  StartupTasks tasks;
  if (!startup.MihomoRuleSets.empty()) tasks.ruleSetDownload = startRuleSetDownload(app, rulesDir, startup.MihomoRuleSets);
  runHook(hooks.startTrayTask);
  runHook(hooks.startTunRestore);
  return tasks;
}

}  // namespace client
