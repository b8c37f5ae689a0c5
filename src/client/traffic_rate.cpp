// The live traffic figure of the running core, for the page's speed display.

#include "client/app.h"
#include "mihomo/manager.h"

namespace client {

nlohmann::json App::GetTrafficRate() const {
  auto manager = coreManager();
  if (!manager) return {{"success", false}, {"message", "Mihomo 管理器未初始化"}};
  // The state lock is not held while the core is asked: its first line takes a second.
  if (!connected()) return {{"success", false}, {"message", "未连接，暂无实时流量"}};
  auto rate = manager->GetAPIClient()->GetTraffic();
  if (!rate) return {{"success", false}, {"message", "读取实时流量失败: " + rate.error().message()}};
  return {{"success", true}, {"up", rate->up}, {"down", rate->down}};
}

}  // namespace client
