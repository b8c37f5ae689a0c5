// The watch over a connected core. A core that crashes, is killed or runs
// out of memory would leave the system proxy pointing at a dead port, and
// the user without a network until they noticed: the watch clears the
// proxy and lets the status say why.

#include <chrono>

#include "base/log.h"
#include "client/app.h"
#include "client/stoppable_wait.h"
#include "mihomo/manager.h"
#include "proxy/system_proxy.h"

namespace client {
namespace {

// Well inside the two seconds the user may go without a network.
constexpr auto kCoreWatchInterval = std::chrono::milliseconds(500);

}  // namespace

void App::runInBackground(std::function<void(std::stop_token)> task) {
  std::lock_guard lock(backgroundMutex_);
  background_.emplace_back(std::move(task));
}

void App::startCoreWatch() {
  if (!coreWatch_.joinable()) coreWatch_ = std::jthread([this](std::stop_token stop) { watchCore(stop); });
}

void App::watchCore(std::stop_token stop) {
  while (waitUnlessStopped(stop, kCoreWatchInterval)) {
    if (!connected()) continue;
    // A connect, disconnect or quit under way owns the core: look again next time.
    std::unique_lock connection(connectionMutex_, std::try_to_lock);
    if (!connection || !connected()) continue;
    auto manager = coreManager();
    if (!manager) continue;
    // A core under the service is not a child of ours: its end shows as the
    // end of the log stream the service sends.
    const bool ended = manager->useServiceMode() ? manager->serviceCoreEnded() : manager->GetStatus() == 0;
    if (ended) endConnectionOfDeadCore();
  }
}

// The status says disconnected only once the proxy is cleared.
void App::endConnectionOfDeadCore() {
  base::log("[APP] ⚠️ 内核进程意外退出，连接已断开，正在清除系统代理...");
  if (auto cleared = proxy::ClearSystemProxy(); !cleared) {
    base::logf("[APP] ⚠️ 清除系统代理失败: {}", cleared.error().message());
  } else {
    base::log("[APP] ✅ 系统代理已清除");
  }
  std::lock_guard state(stateMutex_);
  isConnected_ = false;
  connectedSinceMs_ = 0;
  currentNode_.clear();
  disconnectReason_ = std::string(kCoreExitedReason);
}

}  // namespace client
