#pragma once
// The application object: one per process, owning every process-wide object
// of the client. The page reaches it only through its bound methods.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "config/app_config.h"
#include "config/manager.h"
#include "storage/manager.h"

namespace client {

class App {
 public:
  explicit App(config::AppConfig identity, std::string configDir);

  // Bound methods of this object.
  std::string GetVersion() const;
  std::map<std::string, std::string> GetPlatform() const;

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

  // Account and connection state; `stateMutex_` guards it because the page's
  // calls run concurrently.
  mutable std::mutex stateMutex_;
  std::string currentMode_ = "RULE";
  std::string currentNode_;
  bool isConnected_ = false;

  std::atomic<bool> quitRequested_{false};
};

// Builds the application object for `identity`: configuration directory
// HOME/getConfigDirName(AppName) (relative when HOME is unknown). Creates no
// directory and reads no file.
std::unique_ptr<App> NewApp(const config::AppConfig& identity);

// "PLOVERAPP/<version> (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)"
// with the build-time version: panels know clients by this text.
std::string getAppUserAgent();

}  // namespace client
