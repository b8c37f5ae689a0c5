#pragma once
// The settings manager: the sealed user settings in the configuration
// directory, and the remote API list that names the panel's addresses.

#include <stop_token>
#include <string>
#include <vector>

#include "base/error.h"
#include "config/oss_config.h"
#include "config/user_config.h"

namespace config {

class Manager {
 public:
  explicit Manager(std::string configDir) : configDir_(std::move(configDir)) {}

  const std::string& GetConfigDir() const { return configDir_; }
  std::string settingsPath() const { return configDir_ + "/user.json"; }

  // A missing file gives the defaults (ProxyMode "RULE") and creates nothing;
  // a plain file is sealed on the spot.
  base::Result<UserConfig> LoadUserConfig() const;
  base::Result<void> SaveUserConfig(const UserConfig& config) const;

  // The remote API list from the first mirror that gives a usable document.
  base::Result<OSSConfig> LoadOSSConfig(const std::vector<std::string>& urls, std::stop_token stop = {}) const {
    return config::LoadOSSConfig(urls, kMirrorTimeout, std::move(stop));
  }

 private:
  std::string configDir_;
};

inline Manager NewManager(std::string configDir) { return Manager(std::move(configDir)); }

}  // namespace config
