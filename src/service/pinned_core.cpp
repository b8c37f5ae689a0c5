#include "service/pinned_core.h"

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/paths.h"

namespace service {
namespace {

namespace fs = std::filesystem;

// The same places the client looks beside its own program.
constexpr const char* kCoreCandidates[] = {
    "../Resources/extra/mihomo/Linux/mihomo",
    "../extra/mihomo/Linux/mihomo",
    "extra/mihomo/Linux/mihomo",
    "mihomo",
};

std::string resolved(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

}  // namespace

std::string defaultCorePath(const std::string& serviceFolder) {
  std::string first;
  for (const char* candidate : kCoreCandidates) {
    std::string path = (fs::path(serviceFolder) / candidate).lexically_normal().string();
    std::error_code ignored;
    if (fs::exists(path, ignored)) return path;
    if (first.empty()) first = path;
  }
  return first;
}

base::Result<std::string> pinnedCorePath(const std::string& coreOption) {
  if (!coreOption.empty()) {
    if (coreOption.front() != '/') return base::fail("the core program must be an absolute path: " + coreOption);
    return fs::path(coreOption).lexically_normal().string();
  }
  std::string program = platform::executablePath();
  if (program.empty()) return base::fail("无法获取可执行文件路径: readlink /proc/self/exe failed");
  return defaultCorePath(fs::path(program).parent_path().string());
}

base::Result<std::string> coreForRequest(const std::string& requested, const std::string& pinned,
                                         const TrustRule& rule) {
  auto trusted = checkTrustedProgram(pinned, rule);
  if (!trusted) return std::unexpected(trusted.error());
  if (resolved(requested) != *trusted) {
    return base::fail("core program refused: " + requested + " is not the core program this service runs (" + pinned +
                      ")");
  }
  return trusted;
}

}  // namespace service
