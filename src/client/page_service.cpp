#include "client/page_service.h"

#include "base/files.h"
#include "base/log.h"
#include "client/bridge/app_bindings.h"
#include "client/bridge/traffic_bindings.h"
#include "client/bridge/window_bindings.h"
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

// The compiled-in page, reading the same api.config.json as the client.
bridge::PageBundle pageBundle() {
  auto bundle = bridge::PageBundle::embedded();
  if (auto apiConfig = apiConfigTextOnDisk()) return std::move(bundle).withFile("/api.config.json", std::move(*apiConfig));
  return bundle;
}

}  // namespace

PageService::PageService(App& app, const CommandLine& options)
    : urlFile_(options.urlFile),
      methods_(boundMethods(app)),
      server_(methods_, pageBundle(), {.listen = options.listen}) {}

bool PageService::start() {
  if (auto started = server_.start(); !started) {
    base::logf("[main] ❌ 无法启动界面服务: {}", started.error().message());
    return false;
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
