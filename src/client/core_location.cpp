#include "client/core_location.h"

#include <filesystem>

#include "base/files.h"
#include "base/log.h"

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

std::vector<std::string> coreFolderCandidates(const LookupFolders& folders) {
  std::vector<std::string> candidates;
  if (!folders.clientDir.empty()) {
    const fs::path client(folders.clientDir);
    for (const char* relative : {"../Resources/extra/mihomo", "../extra/mihomo", "extra/mihomo"}) {
      candidates.push_back(absoluteFolder(client, relative));
    }
  }
  if (!folders.installDir.empty()) candidates.push_back(absoluteFolder(folders.installDir, "extra/mihomo"));
  if (!folders.workingDir.empty()) {
    const fs::path working(folders.workingDir);
    for (const char* relative : {"extra/mihomo", "../extra/mihomo", "../../extra/mihomo"}) {
      candidates.push_back(absoluteFolder(working, relative));
    }
  }
  return candidates;
}

std::string findMihomoFrom(const LookupFolders& folders) {
  for (const auto& folder : coreFolderCandidates(folders)) {
    base::logf("[Mihomo] 尝试路径: {}", folder);
    if (auto found = platformFindMihomoBinary(folder); !found.empty()) {
      base::logf("[Mihomo] ✅ 找到二进制文件: {}", found);
      return found;
    }
  }
  const std::string clientDir = folders.clientDir.empty() ? std::string(".") : folders.clientDir;
  base::log("[Mihomo] ❌ 未找到 mihomo 二进制文件");
  base::log("[Mihomo] ⚠️ 请确保 extra 目录与可执行文件在同一目录下");
  base::logf("[Mihomo] ⚠️ 当前可执行文件目录: {}", clientDir);
  base::logf("[Mihomo] ⚠️ 期望的路径结构: {}",
             (fs::path(clientDir) / "extra" / "mihomo" / kPlatformFolder / kCoreProgram).string());
  return {};
}

std::string getMihomoPath() { return findMihomoFrom(lookupFolders()); }

}  // namespace client
