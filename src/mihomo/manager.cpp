#include "mihomo/manager.h"

#include <algorithm>
#include <cstdlib>

#include "base/files.h"
#include "base/log.h"
#include "base/yaml.h"
#include "mihomo/encrypt.h"

namespace mihomo {
namespace {

std::string joinPath(std::string_view directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  std::string path(directory);
  if (!path.ends_with('/')) path.push_back('/');
  path.append(name);
  return path;
}

std::string parentDirectory(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The environment's sealing passphrase: a store opens differently under another.
std::string sealingKeyText() {
  const char* key = std::getenv("DUNMERE_CONFIG_KEY");
  return key ? key : "";
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

}  // namespace

bool isSmartCorePath(std::string_view mihomoPath) { return lowerAscii(mihomoPath).find("smart") != std::string::npos; }

std::unique_ptr<Manager> NewManager(std::string mihomoPath, std::string configDir) {
  return std::make_unique<Manager>(std::move(mihomoPath), std::move(configDir));
}

Manager::Manager(std::string mihomoPath, std::string configDir)
    : mihomoPath_(std::move(mihomoPath)),
      dataConfigPath_(joinPath(configDir, kDataConfigFile)),
      tempConfigPath_(joinPath(configDir, kTempConfigFile)),
      rulesManager_(joinPath(configDir, kRulesDirectory)),
      isSmartCore_(isSmartCorePath(mihomoPath_)),
      serviceClient_(serviceNameFromEnvironment()) {}

void Manager::SetAPIConfig(int port, std::string secret) {
  std::lock_guard lock(apiMutex_);
  apiPort_ = port;
  apiSecret_ = std::move(secret);
  apiClient_ = std::make_shared<APIClient>(apiBaseURL(apiPort_), apiSecret_);
}

std::shared_ptr<APIClient> Manager::GetAPIClient() {
  std::lock_guard lock(apiMutex_);
  if (!apiClient_) apiClient_ = std::make_shared<APIClient>(apiBaseURL(apiPort_), apiSecret_);
  return apiClient_;
}

int Manager::apiPort() const {
  std::lock_guard lock(apiMutex_);
  return apiPort_;
}

std::string Manager::apiSecret() const {
  std::lock_guard lock(apiMutex_);
  return apiSecret_;
}

base::Result<void> Manager::SaveConfig(const base::Value& config) {
  std::lock_guard lock(storeMutex_);
  return saveStoreLocked(config);
}

base::Result<base::Value> Manager::loadDataConfig() {
  std::lock_guard lock(storeMutex_);
  return loadStoreLocked();
}

base::Result<void> Manager::saveStoreLocked(const base::Value& config) {
  if (auto made = base::makeDirectories(parentDirectory(dataConfigPath_)); !made) {
    return base::fail("创建配置目录失败: ", made.error());
  }
  if (!config.isMap() && !config.isNull()) {
    return base::fail("序列化配置失败: ",
                      base::Error(fmt::format("a configuration is a mapping, not a {}", config.kindName())));
  }
  std::string text = config.isNull() ? base::toYaml(base::Value(base::Map())) : base::toYaml(config);
  auto sealed = EncryptConfig(text);
  if (!sealed) return base::fail("加密配置失败: ", sealed.error());
  if (auto written = base::writeFileAtomic(dataConfigPath_, *sealed, base::kSealedFileMode); !written) {
    return base::fail("写入配置文件失败: ", written.error());
  }
  auto identity = fileIdentity(dataConfigPath_);
  rememberTun(identity, config);
  storeCache_.reset();
  if (identity) {
    storeCache_ = std::make_shared<const StoreSnapshot>(
        StoreSnapshot{*identity, sealingKeyText(), config.isNull() ? base::Value(base::Map()) : config,
                      std::move(text), true});
  }
  base::log("[Mihomo] 🔒 配置已加密保存到 config.data.yaml");
  return {};
}

base::Result<base::Value> Manager::loadStoreLocked() const {
  auto snapshot = storeSnapshotLocked();
  if (!snapshot) return std::unexpected(snapshot.error());
  return (*snapshot)->tree;
}

base::Result<std::shared_ptr<const StoreSnapshot>> Manager::storeSnapshot() const {
  std::lock_guard lock(storeMutex_);
  return storeSnapshotLocked();
}

// The store as last written or read while its file is still that file: a
// connect reads it several times right after writing it, and opening and
// parsing a large store costs more than generating it.
base::Result<std::shared_ptr<const StoreSnapshot>> Manager::storeSnapshotLocked() const {
  auto before = fileIdentity(dataConfigPath_);
  if (storeCache_ && before && *before == storeCache_->identity && storeCache_->key == sealingKeyText()) {
    return storeCache_;
  }
  auto data = base::readFile(dataConfigPath_);
  if (!data) return base::fail("读取配置文件失败: ", data.error());
  auto text = DecryptConfig(*data);
  if (!text) return base::fail("解密配置文件失败: ", text.error());
  auto config = base::parseYamlMap(*text);
  if (!config) return base::fail("解析配置文件失败: ", config.error());
  auto snapshot = std::make_shared<const StoreSnapshot>(
      StoreSnapshot{before.value_or(FileIdentity{}), sealingKeyText(), std::move(*config), std::move(*text), false});
  // Kept only when the file did not change while it was read.
  if (before && before == fileIdentity(dataConfigPath_)) storeCache_ = snapshot;
  return snapshot;
}

void Manager::rememberTun(const std::optional<FileIdentity>& identity, const base::Value& config) {
  tunSource_ = identity;
  if (identity) tunOfSource_ = tunConfigFromTree(config.get("tun"));
}

base::Result<TUNConfig> Manager::GetTUNConfig() {
  std::lock_guard lock(storeMutex_);
  auto before = fileIdentity(dataConfigPath_);
  if (before && before == tunSource_) return tunOfSource_;
  auto config = loadStoreLocked();
  if (!config) return base::fail("加载配置失败: ", config.error());
  // Remembered only when the file did not change while it was read.
  rememberTun(before == fileIdentity(dataConfigPath_) ? before : std::nullopt, *config);
  return tunConfigFromTree(config->get("tun"));
}

base::Result<void> Manager::SetTUNConfig(const TUNConfig& settings) {
  std::lock_guard lock(storeMutex_);
  auto config = loadStoreLocked();
  if (!config) return base::fail("加载配置失败: ", config.error());
  config->set("tun", tunSection(settings));
  if (settings.Enable) {
    base::Value& dns = config->slot("dns");
    dns.makeMap().set("enable", true);
  }
  return saveStoreLocked(*config);
}

void Manager::SetTunPermissionCheck(TunPermissionCheck check) {
  std::lock_guard lock(storeMutex_);
  tunPermissionCheck_ = std::move(check);
}

base::Result<void> Manager::ValidateTunPermissionsOnStartup() {
  auto settings = GetTUNConfig();
  if (!settings) return std::unexpected(settings.error());
  if (!settings->Enable) return {};
  TunPermissionCheck check;
  {
    std::lock_guard lock(storeMutex_);
    check = tunPermissionCheck_;
  }
  if (!check) return base::fail("检查权限失败: ", base::Error("no TUN permission check is installed"));
  auto permitted = check();
  if (!permitted) return base::fail("检查权限失败: ", permitted.error());
  if (*permitted) return {};
  TUNConfig disabled = *settings;
  disabled.Enable = false;
  if (auto saved = SetTUNConfig(disabled); !saved) return base::fail("禁用 TUN 失败: ", saved.error());
  return base::fail("TUN 已启用但权限不足，已自动禁用。请手动授予权限后重新启用");
}

}  // namespace mihomo
