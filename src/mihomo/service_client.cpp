#include "mihomo/service_client.h"

#include <cstdlib>

namespace mihomo {

std::string serviceNameFromEnvironment() {
  const char* name = std::getenv("PLOVER_SERVICE_NAME");
  return name != nullptr && *name != '\0' ? std::string(name) : std::string(kDefaultServiceName);
}

}  // namespace mihomo
