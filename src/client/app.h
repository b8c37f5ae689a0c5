#pragma once
// The application object: one per process, owning every process-wide object
// of the client. The page reaches it only through its bound methods.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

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
  // Asks every background task to stop at once, then joins them.
  ~App();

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
  // The "start at login" switch: writes or removes the user's autostart
  // entry; {"success","message","enabled" (the entry's state on disk)}.
  nlohmann::json SetStartAtLogin(bool enable);
  // Whether the autostart entry is there and switched on.
  bool startAtLoginOn() const;
  // Started at login (--autostart): the window stays hidden until the tray
  // shows it, and connectAtLogin connects. Call it before the page is
  // served: it reads the saved settings before the page's own automatic
  // sign-in rewrites them.
  void setStartedAtLogin(bool startedAtLogin);
  // When started at login with a saved automatic sign-in and a last node:
  // signs in with the saved login and connects through that node in the
  // saved mode; otherwise does nothing.
  void connectAtLogin(std::stop_token stop = {});
  // Start-up: aligns the stored TUN settings with the saved choice; true
  // when the follow-up check (verifyTunPermissionAfterRestore) is due. Both
  // wait first, and give up at once when `stop` is requested.
  bool restoreTunState(std::stop_token stop = {});
  void verifyTunPermissionAfterRestore(std::stop_token stop = {});
  // Runs `task` on a thread that this object owns: asked to stop and joined
  // before any other member goes.
  void runInBackground(std::function<void(std::stop_token)> task);

  // The core manager and the rule-set downloader, set by the start-up
  // sequence; absent before it has run.
  void setCoreManager(std::shared_ptr<mihomo::Manager> manager);
  void setRulesDownloader(std::shared_ptr<const rules::Downloader> downloader);
  std::shared_ptr<mihomo::Manager> coreManager() const;
  std::shared_ptr<const rules::Downloader> rulesDownloader() const;
  void ShowWindow();
  void Quit();

  // The window shell's hooks and the once-only quit clean-up. `startup`
  // stores the shell (and ends it at once after an earlier Quit); the
  // shell's start-up hook then runs the start-up sequence (startup_sequence.h).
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
                        std::optional<base::Value>& config, std::optional<xboard::PackageInfo>& package,
                        std::optional<base::Error>& lastError);
  void rememberCredentials(const LoginRequest& request, const std::string& password);
  // Replaces the fetched configuration and package under stateMutex_.
  void publishSubscription(std::optional<base::Value> config, std::optional<xboard::PackageInfo> package);
  void forgetCredentials(bool logLine);
  // GetNodes step 1: a panel client from the page's token or the saved login.
  std::optional<GetNodesResponse> ensureAdapterForNodes(const GetNodesRequest& request);

  // The page's calls run concurrently. Three locks, taken in this order:
  // - accountMutex_ runs sign-in, sign-out and the node list one at a time
  //   and guards the panel client, which only they use;
  // - connectionMutex_ runs connect, disconnect, restart, mode switch, the
  //   quit's disconnect and the core watch one at a time;
  // - stateMutex_ guards the fields below it, and is held only to read or
  //   write them, never across a network call or a process wait, so the
  //   status, the quit and the page's polling never wait behind a panel.
  std::mutex accountMutex_;
  std::mutex connectionMutex_;
  std::unique_ptr<xboard::Adapter> xboardAdapter_;  // guarded by accountMutex_
  mutable std::mutex stateMutex_;
  std::optional<base::Value> currentConfig_;
  // Counts replacements of currentConfig_, so a connect writes its rewritten
  // copy back only over the configuration it started from.
  std::uint64_t configGeneration_ = 0;
  std::optional<xboard::PackageInfo> currentPackage_;
  std::string currentMode_ = "RULE";
  std::string currentNode_;
  bool isConnected_ = false;
  // Unix time in ms of the Connect that made the present connection; 0 when
  // not connected. The page shows how long it has been connected, also
  // after a reload.
  std::int64_t connectedSinceMs_ = 0;
  // Why the last connection ended without a Disconnect (the core exited);
  // empty otherwise. Shown by the page with the disconnected status.
  std::string disconnectReason_;

  // Connect and Disconnect with connectionMutex_ held (RestartCore runs both).
  ConnectResponse connectLocked(const ConnectRequest& request);
  ConnectResponse disconnectLocked();
  mutable std::mutex servicesMutex_;  // guards the two below, never held across a wait
  std::shared_ptr<mihomo::Manager> mihomoMgr_;
  std::shared_ptr<const rules::Downloader> rulesDownloader_;

  bool connected() const;
  // While connected, a core that ends by itself (crash, kill, out of
  // memory) is noticed within a second: the system proxy is cleared and
  // the status says why (core_watch.cpp).
  void startCoreWatch();
  void watchCore(std::stop_token stop);
  void endConnectionOfDeadCore();
  base::Result<void> handleTunPermissionCheckFailed();
  void disconnectOnQuit();
  std::string autostartEntryFile() const;

  // Requested when the client starts to quit: ends the calls to the panel,
  // its mirrors and the page's forwarded requests, so the exit never waits
  // out a silent server.
  std::stop_source networkStop_;

  std::atomic<platform::WindowShell*> ctx_{nullptr};
  TrayReady trayReady_;
  std::atomic<bool> quitRequested_{false};
  std::atomic<bool> startedAtLogin_{false};
  // The saved settings as they were at a start at login; set before any other thread runs.
  base::Result<config::UserConfig> settingsAtLogin_;
  std::once_flag quitOnce_;
  std::mutex trayMutex_;
  std::shared_ptr<platform::TrayIcon> tray_;
  bool trayQuit_ = false;

  // Last, so they stop and are joined while everything they use still exists.
  std::mutex backgroundMutex_;
  std::vector<std::jthread> background_;
  std::jthread coreWatch_;  // started by the first connect, under connectionMutex_
};

// Builds the application object for `identity`: configuration directory
// HOME/getConfigDirName(AppName) (relative when HOME is unknown). Creates no
// directory and reads no file.
std::unique_ptr<App> NewApp(const config::AppConfig& identity);

// GetStatus's "disconnect_reason" when the core ended by itself while connected.
inline constexpr std::string_view kCoreExitedReason = "core_exited";

// The start-up hook that runs the TUN restore and its follow-up in the
// background, then the connect of a start at login (connectAtLogin).
std::function<void()> tunRestoreTask(App& app);

// "PLOVERAPP/<version> (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)"
// with the build-time version: panels know clients by this text.
std::string getAppUserAgent();

}  // namespace client
