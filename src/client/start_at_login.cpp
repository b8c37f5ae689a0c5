// The "start at login" switch, and what a start at login does besides
// keeping the window hidden: sign in with the saved login and connect
// through the last node in the last mode, from here rather than from the
// page, so it neither waits for a page that nobody looks at nor depends on
// how a hidden web view paces its timers.

#include <filesystem>

#include "base/log.h"
#include "client/app.h"
#include "client/autostart_entry.h"
#include "platform/paths.h"

namespace client {
namespace {

constexpr std::string_view kFailurePrefix = "设置开机启动失败: ";

// The running program; a program replaced on disk since it started (an
// upgrade) reads "PATH (deleted)", and the entry should name PATH.
std::string ownProgramPath() {
  std::string path = platform::executablePath();
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

std::string entryFileName(const config::AppConfig& identity, const std::string& ownPath) {
  if (!identity.AppID.empty()) return identity.AppID;
  return std::filesystem::path(ownPath).filename().string();
}

nlohmann::json failure(const std::string& reason, bool on) {
  return {{"success", false}, {"message", std::string(kFailurePrefix) + reason}, {"enabled", on}};
}

}  // namespace

std::string App::autostartEntryFile() const {
  return autostartEntryPath(entryFileName(appConfig_, ownProgramPath()));
}

bool App::startAtLoginOn() const {
  const std::string path = autostartEntryFile();
  return !path.empty() && autostartEntryIsOn(path);
}

nlohmann::json App::SetStartAtLogin(bool enable) {
  const std::string path = autostartEntryFile();
  if (path.empty()) return failure("no home folder to keep the autostart entry in", false);
  base::Result<void> changed;
  if (enable) {
    const std::string ownPath = ownProgramPath();
    const std::string name = std::filesystem::path(ownPath).filename().string();
    // The package installs its icons under the application id.
    auto text = autostartEntryText(appConfig_.ProductName.empty() ? name : appConfig_.ProductName,
                                   programForEntry(ownPath, name, std::getenv("PATH")), appConfig_.AppID);
    changed = text ? writeAutostartEntry(path, *text) : base::Result<void>(std::unexpected(text.error()));
  } else {
    changed = removeAutostartEntry(path);
  }
  const bool on = autostartEntryIsOn(path);
  if (!changed) {
    base::logf("[APP] ❌ {}{}", kFailurePrefix, changed.error().message());
    return failure(changed.error().message(), on);
  }
  base::logf("[APP] ✅ {}开机启动: {}", enable ? "已开启" : "已关闭", path);
  return {{"success", true}, {"message", enable ? "已开启开机启动" : "已关闭开机启动"}, {"enabled", on}};
}

void App::setStartedAtLogin(bool startedAtLogin) {
  if (startedAtLogin) settingsAtLogin_ = configMgr_.LoadUserConfig();
  startedAtLogin_ = startedAtLogin;
}

void App::connectAtLogin(std::stop_token stop) {
  if (!startedAtLogin_) return;
  const auto& saved = settingsAtLogin_;
  if (!saved) {
    base::logf("[APP] ⚠️ 开机启动: 读取用户设置失败，不自动连接: {}", saved.error().message());
    return;
  }
  if (!saved->AutoConnect || !saved->RememberMe || saved->Email.empty() || saved->Password.empty()) {
    base::log("[APP] ℹ️ 开机启动: 未保存自动登录，不自动连接");
    return;
  }
  if (saved->LastNode.empty()) {
    base::log("[APP] ℹ️ 开机启动: 没有上次使用的节点，不自动连接");
    return;
  }
  bool signedIn = false;
  {
    std::lock_guard state(stateMutex_);
    signedIn = currentConfig_.has_value();  // the page may have signed in first
  }
  if (stop.stop_requested()) return;
  if (!signedIn) {
    auto login = Login({.Email = saved->Email, .Password = "", .RememberMe = true});
    if (!login.Success) {
      base::logf("[APP] ❌ 开机启动: 自动登录失败，不自动连接: {}", login.Message);
      return;
    }
  }
  // Under the connection lock, a quit either came first (and nothing is
  // started) or waits for this connect and then disconnects it.
  std::lock_guard connection(connectionMutex_);
  if (stop.stop_requested() || quitRequested_) return;
  if (connected()) return;  // the user was quicker
  const std::string mode = saved->ProxyMode.empty() ? "RULE" : saved->ProxyMode;
  auto result = connectLocked({.NodeTag = saved->LastNode, .Mode = mode});
  if (!result.Success) {
    base::logf("[APP] ❌ 开机启动: 自动连接失败: {}", result.Message);
    return;
  }
  base::logf("[APP] ✅ 开机启动: 已自动连接 - 节点: {}, 模式: {}", saved->LastNode, mode);
}

}  // namespace client
