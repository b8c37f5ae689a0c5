// The user's "allow LAN connections" switch: whether the core's proxy ports
// are open to the local network (off by default, so a connected client is
// no open proxy on a shared network). It takes effect at the next connect.

#include "base/log.h"
#include "client/app.h"

namespace client {

nlohmann::json App::SetAllowLAN(bool allow) {
  // An unreadable settings file is not replaced by one that holds only this switch.
  auto saved = configMgr_.LoadUserConfig();
  if (!saved) return {{"success", false}, {"message", "保存局域网连接设置失败: " + saved.error().message()}};
  saved->AllowLAN = allow;
  if (auto written = configMgr_.SaveUserConfig(*saved); !written) {
    return {{"success", false}, {"message", "保存局域网连接设置失败: " + written.error().message()}};
  }
  base::log(allow ? "[APP] 🔓 已允许局域网连接（下次连接生效）" : "[APP] 🔒 已关闭局域网连接（下次连接生效）");
  bool connectedNow = false;
  {
    std::lock_guard state(stateMutex_);
    connectedNow = isConnected_;
  }
  return {{"success", true}, {"message", "局域网连接设置已保存"}, {"requiresReconnect", connectedNow}};
}

}  // namespace client
