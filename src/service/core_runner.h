#pragma once
// Runs at most one proxy core as a child of the service, its outputs in the
// core log file, and stops it on request or when the service stops. The
// core is the program pinned when the service was set up; its home is the
// service's own folder.

#include <sys/types.h>

#include <atomic>
#include <list>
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
  CoreRunner(std::string serviceName, TrustRule trust, std::string pinnedCore);
  ~CoreRunner();
  CoreRunner(const CoreRunner&) = delete;
  CoreRunner& operator=(const CoreRunner&) = delete;

  // Starts the pinned core with standard Base64 configuration data on its
  // standard input; `requestedProgram` must name the pinned core.
  base::Result<void> StartWithData(const std::string& requestedProgram, const std::string& base64Data);
  // Kills the running core, if any, and removes its log file.
  void Stop();

  // Where the core's output goes while it runs (empty when the service's
  // temporary directory is unusable).
  std::string logPath() const;
  bool isRunning() const;

 private:
  struct Core;
  base::Result<void> launchLocked(const std::string& program, std::vector<std::string> arguments,
                                  std::optional<std::string> input, const std::string& logPath);
  void watch(std::shared_ptr<Core> core);
  void removeLog() const;

  std::string serviceName_;
  TrustRule trust_;
  std::string pinnedCore_;
  mutable std::mutex mutex_;  // the runner lock: starts, stops and clearing
  std::shared_ptr<Core> current_;
  struct Watcher {
    std::atomic<bool> done{false};
    std::jthread thread;  // last: joined before the flag goes
  };
  std::list<Watcher> watchers_;  // one per running core (under mutex_), joined at destruction
};

}  // namespace service
