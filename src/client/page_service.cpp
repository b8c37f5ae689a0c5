#include "client/page_service.h"

#include <cstdlib>
#include <string_view>

#include "base/files.h"
#include "base/log.h"
#include "client/bridge/app_bindings.h"
#include "client/bridge/traffic_bindings.h"
#include "client/bridge/window_bindings.h"
#include "client/lookup_folders.h"
#include "client/page_port.h"
#include "client/startup_config.h"

namespace client {
namespace {

bridge::MethodRegistry boundMethods(App& app) {
  bridge::MethodRegistry methods;
  bridge::registerAppMethods(methods, app);
  bridge::registerWindowMethods(methods, app);
  bridge::registerTrafficMethods(methods, app);
  return methods;
}

// In development runs a freshly built page (KORVATH_PAGE_DIR, e.g.
// frontend/dist) stands in for the compiled-in one, so the page can change
// without rebuilding the client.
bridge::PageBundle developmentOrEmbeddedBundle() {
  const char* directory = std::getenv("KORVATH_PAGE_DIR");
  if (!developmentRun() || !directory || !*directory) return bridge::PageBundle::embedded();
  auto bundle = bridge::PageBundle::fromDirectory(directory);
  if (!bundle) {
    base::logf("[main] ⚠️ 无法读取开发界面目录，使用内置界面: {}", bundle.error().message());
    return bridge::PageBundle::embedded();
  }
  base::logf("[main] ℹ️ 开发模式：界面来自 {}", directory);
  return std::move(*bundle);
}

// The page, reading the same api.config.json as the client.
bridge::PageBundle pageBundle() {
  auto bundle = developmentOrEmbeddedBundle();
  if (auto apiConfig = apiConfigTextOnDisk()) return std::move(bundle).withFile("/api.config.json", std::move(*apiConfig));
  return bundle;
}

}  // namespace

PageService::PageService(App& app, const CommandLine& options, PagePort pagePort)
    : urlFile_(options.urlFile),
      portDir_(pagePort == PagePort::AsLastTime && options.listen.port == 0 ? app.configDir() : std::string()),
      rememberedPort_(portDir_.empty() ? 0 : loadPagePort(portDir_)),
      methods_(boundMethods(app)),
      server_(methods_, pageBundle(), {.listen = options.listen, .preferredPort = rememberedPort_}) {}

bool PageService::start() {
  if (auto started = server_.start(); !started) {
    base::logf("[main] ❌ 无法启动界面服务: {}", started.error().message());
    return false;
  }
  if (!portDir_.empty() && server_.port() != rememberedPort_) {
    if (rememberedPort_ != 0) {
      base::logf("[main] ℹ️ 上次的界面端口 {} 已被占用，改用 {}（界面的本地设置随端口而变）", rememberedPort_,
                 server_.port());
    }
    rememberPagePort(portDir_, server_.port());
  }
  if (!urlFile_.empty()) {
    if (auto written = base::writeFileAtomic(urlFile_, server_.pageUrl() + "\n", base::kSealedFileMode); !written) {
      base::logf("[main] ❌ 无法写入界面地址文件: {}", written.error().message());
      return false;
    }
  }
  // The address without its token: the token only goes to the URL file.
  base::logf("[main] ✅ 界面服务已启动: {}/", server_.origin());
  return true;
}

}  // namespace client
