#pragma once
// The core manager: the one object through which the client controls the
// proxy core. It owns the sealed configuration store (config.data.yaml),
// the TUN settings kept inside it, the controller client, the rule overrides
// and the service client, and generates the configuration for a connect.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "base/value.h"
#include "mihomo/api_client.h"
#include "mihomo/rules_manager.h"
#include "mihomo/service_client.h"
#include "mihomo/store_identity.h"
#include "mihomo/tun_config.h"
#include "platform/child_process.h"

namespace mihomo {

inline constexpr std::string_view kDataConfigFile = "config.data.yaml";
inline constexpr std::string_view kTempConfigFile = "temp.config.yaml";
inline constexpr std::string_view kRulesDirectory = "rules";
inline constexpr std::int64_t kSocksPort = 10081;
inline constexpr std::int64_t kHTTPPort = 18001;
inline constexpr std::string_view kDefaultGlobalGroup = "自动选择";
inline constexpr std::string_view kRestartNeeded = "需要重启 Mihomo 加载新配置";
// The core's program name: what killAllMihomoProcesses ends.
inline constexpr std::string_view kCoreProgramName = "mihomo";

// launchCore's answer for a core run by the service: no process of ours.
inline constexpr int kCoreUnderService = 0;

// The store's content together with the identity of the file it came from.
struct StoreSnapshot {
  FileIdentity identity;
  std::string key;  // the sealing passphrase variable it was sealed or opened under
  base::Value tree;
  std::string text;      // the YAML inside the seal
  bool ownWriter = false;  // text written by base::toYaml from `tree` (block style)
};

// Whether the TUN adapter may be created (the service is available): true
// when it may. Supplied by the service client; see SetTunPermissionCheck.
using TunPermissionCheck = std::function<base::Result<bool>()>;

class Manager {
 public:
  Manager(std::string mihomoPath, std::string configDir);
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;
  ~Manager();

  // Controller settings; each call replaces the controller client.
  void SetAPIConfig(int port, std::string secret);
  // The controller client, created from the present settings when there is none.
  std::shared_ptr<APIClient> GetAPIClient();
  RulesManager& GetRulesManager() { return rulesManager_; }
  ServiceClient& GetServiceClient() { return serviceClient_; }

  // Seals `config` (a mapping) into the store, replacing it atomically.
  base::Result<void> SaveConfig(const base::Value& config);
  // The stored configuration as a fresh mapping; a plain (unsealed) store reads too.
  base::Result<base::Value> loadDataConfig();

  base::Result<TUNConfig> GetTUNConfig();
  // Writes the settings as the store's "tun"; enabling TUN also enables "dns".
  base::Result<void> SetTUNConfig(const TUNConfig& settings);
  // Disables a stored TUN that the permission check says cannot run.
  base::Result<void> ValidateTunPermissionsOnStartup();
  // Seam for the service client: installs the check that
  // ValidateTunPermissionsOnStartup asks. Until one is installed, validating
  // an enabled TUN fails rather than guessing.
  void SetTunPermissionCheck(TunPermissionCheck check);

  // The run configuration for a connect: a new tree with the local ports, the
  // node forced into the groups (mode "rule") or a single catch-all rule
  // ("global"), the Smart override on Smart builds, the stored TUN settings
  // and the "default" rule overrides. `node` is a mapping with "name"/"tag",
  // or nullptr. The input is never changed.
  base::Result<base::Value> AdjustConfig(const base::Value& config, std::string_view mode, const base::Value* node);

  // Whether the generated configuration opens the proxy listeners to the
  // local network (the user's "allow LAN connections"); off until set.
  void SetLanAccess(bool allow) { allowLan_ = allow; }
  bool lanAccess() const { return allowLan_; }

  // Records a new routing mode ("rule", "global", "direct") and its rules in
  // the store from the running core's settings. The running core is left as
  // it is, so even a complete success ends in the error "需要重启 Mihomo 加载新配置".
  base::Result<void> SwitchMode(std::string_view mode);

  const std::string& mihomoPath() const { return mihomoPath_; }
  const std::string& dataConfigPath() const { return dataConfigPath_; }
  const std::string& tempConfigPath() const { return tempConfigPath_; }
  bool isSmartCore() const { return isSmartCore_; }
  int apiPort() const;
  std::string apiSecret() const;
  bool useServiceMode() const { return useServiceMode_; }
  // With the core under the service: true once that core has ended (its
  // log stream from the service has).
  bool serviceCoreEnded() { return useServiceMode_ && serviceClient_.coreLogEnded(); }

  // Starts the core with the stored configuration: ends every core first,
  // then runs it as a child fed on standard input (or, with TUN enabled,
  // under the service). Returns once its controller answers; fails at once
  // when the core exits first, and after kControllerReadyLimit when it
  // stays silent (that core is stopped).
  base::Result<void> Start();
  // Ends the core, however it runs, and any stray core of this user.
  base::Result<void> Stop();
  // Ends every process of this user named "mihomo" and their children, and
  // returns once they are gone.
  void killAllMihomoProcesses();
  // 1 while a core this manager started is running, else 0 (also once it
  // has ended by itself).
  int GetStatus();
  // The running core's routing mode, upper-cased ("RULE" when it names none).
  base::Result<std::string> GetCurrentMode();
  // TUN mode: hands `config` to the privileged service to run the core.
  base::Result<void> startWithService(const base::Value& config);
  // What the error-output watcher does when the core cannot create its TUN
  // adapter: switches TUN off in the store.
  void disableTunAfterPermissionError();

  // Whether the privileged service is there to run a TUN core: its command
  // socket exists. Says nothing about the rights of the current user.
  base::Result<bool> CheckTunPermissions();
  // Nothing to open on this system (loopback only); logs that and succeeds.
  base::Result<void> SetupFirewall();

 private:
  base::Result<base::Value> loadStoreLocked() const;
  base::Result<std::shared_ptr<const StoreSnapshot>> storeSnapshot() const;
  base::Result<std::shared_ptr<const StoreSnapshot>> storeSnapshotLocked() const;
  base::Result<void> saveStoreLocked(const base::Value& config);
  void rememberTun(const std::optional<FileIdentity>& identity, const base::Value& config);
  void applyTunSettings(base::Map& config);
  base::Result<void> adjustRuleMode(base::Value& config, const std::string& nodeName, bool hasNode);
  base::Result<void> adjustGlobalMode(base::Map& config, const base::Value* node);
  base::Result<base::Value> ruleModeRules(const base::Value& running);
  std::string globalModeGroup(const base::Value& running);
  void learnControllerSettings();
  // Launches the core; gives its process identifier, or kCoreUnderService.
  base::Result<int> launchCore();
  base::Result<int> startDirect();
  // Waits, without holding processMutex_, until the launched core's
  // controller answers; a core that exits or stays silent is reported.
  base::Result<void> awaitController(int pid);
  std::optional<base::Error> directCoreEnd(int pid);
  base::Result<void> stopLocked();
  void watchErrorOutput(int fd);

  std::string mihomoPath_;
  std::string dataConfigPath_;
  std::string tempConfigPath_;
  // Start and Stop run one at a time; GetStatus waits for them.
  std::mutex processMutex_;
  std::optional<platform::ChildProcess> process_;
  int processPID_ = 0;
  std::string generatedSecret_;  // this run's controller secret when the store has none

  mutable std::mutex apiMutex_;  // guards apiClient_, apiPort_, apiSecret_
  std::shared_ptr<APIClient> apiClient_;
  int apiPort_ = kDefaultAPIPort;
  std::string apiSecret_;

  RulesManager rulesManager_;
  bool isSmartCore_ = false;
  std::atomic<bool> allowLan_ = false;
  ServiceClient serviceClient_;
  bool useServiceMode_ = false;

  // Serialises every read-modify-write of the store: the start-up TUN
  // restore and the core's error-output watcher may edit it while the page
  // connects or switches mode.
  mutable std::mutex storeMutex_;
  TunPermissionCheck tunPermissionCheck_;
  // The TUN settings of the store as last written or read, and the identity
  // of the file they came from: every connect reads them, and parsing a
  // large store again for one small section would cost more than the rest
  // of the generation. Any other change of the file changes its identity.
  std::optional<FileIdentity> tunSource_;
  TUNConfig tunOfSource_;
  mutable std::shared_ptr<const StoreSnapshot> storeCache_;
  // The development run's error-output watcher of the last direct start.
  // Last, so it is stopped and joined before anything it uses goes.
  std::jthread errorOutputWatch_;
};

// Creates the single core manager for the core at `mihomoPath` and the
// client's configuration directory.
std::unique_ptr<Manager> NewManager(std::string mihomoPath, std::string configDir);

// A Smart build: "smart" in the lower-cased path or base name.
bool isSmartCorePath(std::string_view mihomoPath);

}  // namespace mihomo
