#include "config/manager.h"

#include "base/files.h"
#include "base/log.h"
#include "config/envelope.h"

namespace config {

base::Result<UserConfig> Manager::LoadUserConfig() const {
  auto data = base::readFile(settingsPath());
  if (!data) {
    if (data.error().isNotFound()) return UserConfig{.ProxyMode = "RULE"};
    return base::fail("读取用户配置失败: ", data.error());
  }
  const bool wasSealed = isEncrypted(*data);
  std::string text;
  if (auto opened = decryptConfig(*data)) {
    text = std::move(*opened);
  } else {
    base::logf("[Config] ⚠️ 解密失败，尝试作为未加密文件读取: {}", opened.error().message());
    text = std::move(*data);
  }
  auto config = userConfigFromJson(text);
  if (!config) return base::fail("解析用户配置失败: ", config.error());
  if (!wasSealed) {
    base::log("[Config] 🔒 检测到未加密的用户配置文件，自动加密...");
    if (auto saved = SaveUserConfig(*config)) {
      base::log("[Config] ✅ 用户配置文件已自动加密");
    } else {
      base::logf("[Config] ⚠️ 自动加密失败: {}", saved.error().message());
    }
  }
  return config;
}

base::Result<void> Manager::SaveUserConfig(const UserConfig& config) const {
  if (auto made = base::makeDirectories(configDir_); !made) {
    return base::fail("创建配置目录失败: ", made.error());
  }
  auto sealed = encryptConfig(userConfigToJson(config));
  if (!sealed) return base::fail("加密用户配置失败: ", sealed.error());
  if (auto written = base::writeFileAtomic(settingsPath(), *sealed, base::kSealedFileMode); !written) {
    return base::fail("保存用户配置失败: ", written.error());
  }
  base::log("[Config] 🔒 用户配置已加密保存");
  return {};
}

}  // namespace config
