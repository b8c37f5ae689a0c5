#pragma once
// Runs at most one proxy core as a child of the service, its outputs in the
// core log file, and stops it on request or when the service stops.

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "service/trusted_program.h"

namespace service {

class CoreRunner {
 public:
  CoreRunner(std::string serviceName, TrustRule trust);
  ~CoreRunner();
  CoreRunner(const CoreRunner&) = delete;
  CoreRunner& operator=(const CoreRunner&) = delete;

  // Starts the core with a configuration file or directory.
  base::Result<void> StartWithPath(const std::string& program, const std::string& configPath);
  // Starts the core with standard Base64 configuration data on its standard input.
  base::Result<void> StartWithData(const std::string& program, const std::string& base64Data);
  // Kills the running core, if any, and removes its log file.
  void Stop();

  // Where the core's output goes while it runs (empty when the service's
  // temporary directory is unusable).
  std::string logPath() const;
  bool isRunning() const;

 private:
  struct Core;
  base::Result<void> start(const std::string& program, const std::string* configPath, const std::string* base64Data);
  base::Result<void> launchLocked(const std::string& program, std::vector<std::string> arguments,
                                  std::optional<std::string> input, const std::string& logPath);
  void watch(std::shared_ptr<Core> core);
  void removeLog() const;

  std::string serviceName_;
  TrustRule trust_;
  mutable std::mutex mutex_;  // the runner lock: starts, stops and clearing
  std::shared_ptr<Core> current_;
  std::vector<std::thread> watchers_;  // one per started core, joined at destruction
};

}  // namespace service
