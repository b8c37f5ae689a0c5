#pragma once
// The client side of the privileged service plover-service: start and stop
// the core through its command socket, follow the core's log through its
// log socket, and install the service from the client's own directory.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"

namespace mihomo {

inline constexpr const char* kDefaultServiceName = "PloverAppService";
inline constexpr const char* kServiceProgramName = "plover-service";
// The service refuses longer requests; larger configurations are refused here
// with the same limit rather than sent in vain.
inline constexpr std::size_t kMaxServiceRequestBytes = 64u << 20;

// PLOVER_SERVICE_NAME when set and not empty, else "PloverAppService".
std::string serviceNameFromEnvironment();

// $PLOVER_RUNTIME_DIR when set, else /run/<service name> (the service
// unit's RuntimeDirectory): where the service's sockets are.
std::string serviceRuntimeDirectory(const std::string& serviceName);

class ServiceClient {
 public:
  explicit ServiceClient(std::string serviceName) : serviceName_(std::move(serviceName)) {}
  // Ends the log followers this client started.
  ~ServiceClient();
  ServiceClient(const ServiceClient&) = delete;
  ServiceClient& operator=(const ServiceClient&) = delete;

  const std::string& serviceName() const { return serviceName_; }
  // The socket of `kind` ("cmd" or "log"): <runtime directory>/<name>-<kind>.sock.
  std::string getPipeName(std::string_view kind) const;

  // Asks the service to run the core at `corePath`: with `configData` on
  // its standard input when not empty, else with `configPath`. Succeeds once
  // the service has started the process, and follows its log from then on.
  base::Result<void> StartCoreWithConfig(const std::string& corePath, const std::string& configPath,
                                         std::string_view configData);
  base::Result<void> StartCore(const std::string& corePath, const std::string& configPath);
  // Asks the service to stop its core; only a failed connect is an error.
  base::Result<void> StopCore();
  // Runs plover-service from the client's directory to install the service
  // (administrator rights needed), then starts it with systemctl.
  base::Result<void> TryInstallService();

  // Follows the core log in a thread of its own, printing each line as
  // "[Mihomo Kernel] ..." until the stream ends.
  void streamLogs();
  // True once the log stream of the core started last has ended: the
  // service ends it when that core ends (crash, kill, stop), or when the
  // service itself goes. False while it runs, or when it could not be followed.
  bool coreLogEnded();

 private:
  void followLog(std::uint64_t start);
  // Moves the ended follower of `start` to endedFollowers_.
  void retireFollower(std::uint64_t start);

  std::string serviceName_;
  std::mutex followersMutex_;
  // Followers by the start they follow; one whose stream has ended waits in
  // endedFollowers_ until the next start (or the destructor) joins it.
  std::map<std::uint64_t, std::thread> followers_;
  std::vector<std::thread> endedFollowers_;
  std::vector<int> followerSockets_;
  bool closing_ = false;
  std::uint64_t lastStart_ = 0;     // counts streamLogs calls
  bool lastStartLogEnded_ = false;  // the stream of lastStart_ has ended
};

}  // namespace mihomo
