#include "client/core_location.h"

#include <filesystem>

#include "base/files.h"
#include "base/log.h"
#include "platform/paths.h"

namespace client {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPlatformFolder = "Linux";
constexpr const char* kCoreProgram = "mihomo";

// Absolute and lexically tidy, without resolving links.
std::string absoluteFolder(const fs::path& base, const fs::path& relative) {
  return (base / relative).lexically_normal().string();
}

}  // namespace

std::string platformFindMihomoBinary(const std::string& folder) {
  std::string path = (fs::path(folder) / kPlatformFolder / kCoreProgram).string();
  return base::pathExists(path) ? path : std::string();
}

std::string findMihomoFrom(const std::string& clientDir, const std::string& workingDir) {
  const fs::path client(clientDir), working(workingDir);
  const std::string candidates[] = {
      absoluteFolder(client, "../Resources/extra/mihomo"), absoluteFolder(client, "../extra/mihomo"),
      absoluteFolder(client, "extra/mihomo"),             absoluteFolder(working, "extra/mihomo"),
      absoluteFolder(working, "../extra/mihomo"),         absoluteFolder(working, "../../extra/mihomo"),
  };
  for (const auto& folder : candidates) {
    base::logf("[Mihomo] 尝试路径: {}", folder);
    if (auto found = platformFindMihomoBinary(folder); !found.empty()) {
      base::logf("[Mihomo] ✅ 找到二进制文件: {}", found);
      return found;
    }
  }
  base::log("[Mihomo] ❌ 未找到 mihomo 二进制文件");
  base::log("[Mihomo] ⚠️ 请确保 extra 目录与可执行文件在同一目录下");
  base::logf("[Mihomo] ⚠️ 当前可执行文件目录: {}", clientDir);
  base::logf("[Mihomo] ⚠️ 期望的路径结构: {}",
             (client / "extra" / "mihomo" / kPlatformFolder / kCoreProgram).string());
  return {};
}

std::string getMihomoPath() {
  std::string executable = platform::executablePath();
  std::string clientDir = executable.empty() ? "." : fs::path(executable).parent_path().string();
  std::error_code error;
  fs::path working = fs::current_path(error);
  if (clientDir == ".") clientDir = working.string();
  return findMihomoFrom(clientDir, working.string());
}

}  // namespace client
