#pragma once
// The client side of the privileged service. For now it carries the service
// name only; its commands (start and stop the core, follow its log, install
// the service) arrive with the service issue.

#include <string>

namespace mihomo {

inline constexpr const char* kDefaultServiceName = "PloverAppService";

// PLOVER_SERVICE_NAME when set and not empty, else "PloverAppService".
std::string serviceNameFromEnvironment();

class ServiceClient {
 public:
  explicit ServiceClient(std::string serviceName) : serviceName_(std::move(serviceName)) {}
  const std::string& serviceName() const { return serviceName_; }

 private:
  std::string serviceName_;
};

}  // namespace mihomo
