#pragma once
// The application object: one per process, owning every process-wide object
// of the client. The page reaches it only through its bound methods.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include <optional>

#include "base/value.h"
#include "client/account_records.h"
#include "client/connection_records.h"
#include "client/tray_ready.h"
#include "client/tun_records.h"
#include "client/web_support_records.h"
#include "config/app_config.h"
#include "config/manager.h"
#include "platform/desktop.h"
#include "storage/manager.h"
#include "xboard/adapter.h"

namespace mihomo {
class Manager;
}
namespace rules {
class Downloader;
}

namespace client {

class App {
 public:
  explicit App(config::AppConfig identity, std::string configDir);

  // Bound methods of this object.
  LoginResponse Login(const LoginRequest& request);
  nlohmann::json Logout();
  GetNodesResponse GetNodes(const GetNodesRequest& request);
  nlohmann::json GetUserConfig();
  HTTPProxyResponse HTTPProxy(const HTTPProxyRequest& request) const;
  GetOSSConfigResponse GetOSSConfig(const GetOSSConfigRequest& request) const;
  GetOfficialAppsConfigResponse GetOfficialAppsConfig(const GetOfficialAppsConfigRequest& request) const;
  std::string GetVersion() const;
  std::map<std::string, std::string> GetPlatform() const;
  ConnectResponse Connect(const ConnectRequest& request);
  ConnectResponse Disconnect();
  ConnectResponse RestartCore();
  SwitchModeResponse SwitchMode(const SwitchModeRequest& request);
  nlohmann::json GetStatus();
  GetRuleFileResponse GetRuleFile(const GetRuleFileRequest& request);
  SetRuleFileResponse SetRuleFile(const SetRuleFileRequest& request);
  // Node tests take no state lock: the page runs one per node at once.
  nlohmann::json PingIP(const std::string& host) const;
  TestNodePingResponse TestNodeTCPing(const TestNodePingRequest& request) const;
  TestNodePingResponse TestNodeRealConnect(const TestNodePingRequest& request) const;
  // Beyond the page's 28 methods: the running core's bytes per second over
  // its last whole second, {"success":true,"up":N,"down":N}; takes about a
  // second (the core's stream gives its first figure after one).
  nlohmann::json GetTrafficRate() const;
  // TUN mode and the privileged service that runs a TUN core.
  TUNConfigResponse GetTUNConfig();
  TUNConfigResponse SetTUNConfig(const TUNConfigRequest& request);
  nlohmann::json CheckTunPermissions();
  nlohmann::json GrantTunPermissions();
  nlohmann::json SetupFirewall();
  nlohmann::json RestartAsAdmin(bool flag);
  nlohmann::json TryInstallService();
  // Saves the "allow LAN connections" switch, applied at the next connect:
  // {"success","message","requiresReconnect" (true while connected)}.
  nlohmann::json SetAllowLAN(bool allow);
  // Start-up: aligns the stored TUN settings with the saved choice; true
  // when the follow-up check (verifyTunPermissionAfterRestore) is due.
  bool restoreTunState();
  void verifyTunPermissionAfterRestore();

  // The core manager and the rule-set downloader, set by the start-up
  // sequence; absent before it has run.
  void setCoreManager(std::shared_ptr<mihomo::Manager> manager);
  void setRulesDownloader(std::shared_ptr<const rules::Downloader> downloader);
  std::shared_ptr<mihomo::Manager> coreManager() const;
  std::shared_ptr<const rules::Downloader> rulesDownloader() const;
  void ShowWindow();
  void Quit();

  // The window shell's hooks and the once-only quit clean-up. `startup`
  // stores the shell; the shell's start-up hook then runs the start-up
  // sequence (startup_sequence.h).
  void startup(platform::WindowShell* ctx);
  void platformDomReady();
  bool platformBeforeClose();
  void prepareForQuit();
  platform::WindowShell* windowShell() const { return ctx_; }
  bool quitRequested() const { return quitRequested_; }
  TrayReady& trayReady() { return trayReady_; }
  // The tray built by the tray task; quit with the program.
  void setTray(std::shared_ptr<platform::TrayIcon> tray);

  const config::AppConfig& appConfig() const { return appConfig_; }
  const std::string& configDir() const { return configDir_; }
  std::string dataDir() const { return configDir_ + "/data"; }
  config::Manager& configMgr() { return configMgr_; }
  storage::Manager& storageMgr() { return storageMgr_; }

 private:
  config::AppConfig appConfig_;
  std::string configDir_;
  config::Manager configMgr_;
  storage::Manager storageMgr_;

  // The panel base URLs and API path from the start-up configuration's mirrors.
  base::Result<config::OSSConfig> loadRemoteApiList() const;
  // Creates the panel client for `baseURL` and makes it the current one.
  xboard::Adapter& replaceAdapter(const std::string& baseURL, const std::string& pathPrefix);
  // Tries every base URL in order until one signs in and yields the
  // configuration (or proves there is no subscription).
  bool signInOnEveryApi(const config::OSSConfig& apis, const std::string& email, const std::string& password,
                        std::optional<xboard::PackageInfo>& package, std::optional<base::Error>& lastError);
  void rememberCredentials(const LoginRequest& request, const std::string& password);
  void forgetCredentials(bool logLine);
  // GetNodes step 1: a panel client from the page's token or the saved login.
  std::optional<GetNodesResponse> ensureAdapterForNodes(const GetNodesRequest& request);

  // Account and connection state; `stateMutex_` guards it because the page's
  // calls run concurrently.
  mutable std::mutex stateMutex_;
  std::unique_ptr<xboard::Adapter> xboardAdapter_;
  std::optional<base::Value> currentConfig_;
  std::optional<xboard::PackageInfo> currentPackage_;
  std::string currentMode_ = "RULE";
  std::string currentNode_;
  bool isConnected_ = false;
  // Unix time in ms of the Connect that made the present connection; 0 when
  // not connected. The page shows how long it has been connected, also
  // after a reload.
  std::int64_t connectedSinceMs_ = 0;

  // Connect and Disconnect with stateMutex_ held (RestartCore runs both).
  ConnectResponse connectLocked(const ConnectRequest& request);
  ConnectResponse disconnectLocked();
  mutable std::mutex servicesMutex_;  // guards the two below, never held across a wait
  std::shared_ptr<mihomo::Manager> mihomoMgr_;
  std::shared_ptr<const rules::Downloader> rulesDownloader_;

  bool connected() const;
  base::Result<void> handleTunPermissionCheckFailed();
  void disconnectOnQuit();

  std::atomic<platform::WindowShell*> ctx_{nullptr};
  TrayReady trayReady_;
  std::atomic<bool> quitRequested_{false};
  std::once_flag quitOnce_;
  std::mutex trayMutex_;
  std::shared_ptr<platform::TrayIcon> tray_;
  bool trayQuit_ = false;
};

// Builds the application object for `identity`: configuration directory
// HOME/getConfigDirName(AppName) (relative when HOME is unknown). Creates no
// directory and reads no file.
std::unique_ptr<App> NewApp(const config::AppConfig& identity);

// The start-up hook that runs the TUN restore and its follow-up in the background.
std::function<void()> tunRestoreTask(App& app);

// "PLOVERAPP/<version> (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)"
// with the build-time version: panels know clients by this text.
std::string getAppUserAgent();

}  // namespace client
