#include "client/headless_run.h"

#include <signal.h>

#include "base/files.h"
#include "base/log.h"
#include "client/bridge/app_bindings.h"
#include "client/bridge/server.h"

namespace client {
namespace {

sigset_t terminationSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

int waitForTerminationSignal() {
  const sigset_t signals = terminationSignals();
  int received = 0;
  while (sigwait(&signals, &received) != 0) {
  }
  return received;
}

}  // namespace

void blockTerminationSignals() {
  const sigset_t signals = terminationSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int runHeadless(App& app, const CommandLine& options) {
  bridge::MethodRegistry methods;
  bridge::registerAppMethods(methods, app);
  bridge::Server server(methods, bridge::PageBundle::embedded(), {.listen = options.listen});
  if (auto started = server.start(); !started) {
    base::logf("[main] ❌ 无法启动界面服务: {}", started.error().message());
    return 1;
  }
  if (!options.urlFile.empty()) {
    if (auto written = base::writeFileAtomic(options.urlFile, server.pageUrl() + "\n", base::kSealedFileMode);
        !written) {
      base::logf("[main] ❌ 无法写入界面地址文件: {}", written.error().message());
      return 1;
    }
  }
  // The address without its token: the token only goes to the URL file.
  base::logf("[main] ✅ 界面服务已启动: {}/", server.origin());
  const int signal = waitForTerminationSignal();
  base::logf("[main] 🔄 收到信号 {}，正在退出", signal == SIGINT ? "SIGINT" : "SIGTERM");
  server.stop();
  return 0;
}

}  // namespace client
