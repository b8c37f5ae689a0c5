// Rule sets of a sing-box configuration, pointed at files already present.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "base/log.h"
#include "rules/downloader.h"
#include "rules/file_names.h"

namespace rules {
namespace {

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The first non-directory entry of `dir` by name ending in ".json" or ".srs".
std::string firstRuleFileIn(const std::string& dir) {
  DIR* stream = ::opendir(dir.c_str());
  if (!stream) return "";
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(stream)) {
    std::string name = entry->d_name;
    if (name.ends_with(".json") || name.ends_with(".srs")) names.push_back(std::move(name));
  }
  ::closedir(stream);
  std::ranges::sort(names);
  for (const std::string& name : names) {
    std::string path = joinPath(dir, name);
    if (!isDirectory(path)) return path;
  }
  return "";
}

// Looks rule files up in one directory; the directory is listed at most once.
class LocalRuleFinder {
 public:
  explicit LocalRuleFinder(std::string rulesDir) : rulesDir_(std::move(rulesDir)) {}

  std::string find(const std::string& url, const std::string& tag) {
    for (const std::string& name : {lastPathElement(url), tag + ".json", tag + ".srs"}) {
      if (name.empty() || name == ".") continue;
      if (!isSafeFileName(name)) {
        base::logf("[Rules] ⚠️ 文件名会指向规则目录之外，已拒绝: {}", name);
        continue;
      }
      if (std::string path = joinPath(rulesDir_, name); exists(path)) return path;
    }
    if (!anyRuleFile_) anyRuleFile_ = firstRuleFileIn(rulesDir_);
    return *anyRuleFile_;
  }

 private:
  std::string rulesDir_;
  std::optional<std::string> anyRuleFile_;
};

}  // namespace

std::string Downloader::findLocalRuleFile(const std::string& url, const std::string& tag) const {
  return LocalRuleFinder(rulesDir_).find(url, tag);
}

void Downloader::UpdateRuleSetPaths(base::Value& config) const {
  base::Value* route = config.find("route");
  base::Value* ruleSetsValue = route ? route->find("rule_set") : nullptr;
  base::List* ruleSets = ruleSetsValue ? ruleSetsValue->ifList() : nullptr;
  if (!ruleSets) return;
  base::logf("[Rules] 🔧 更新规则集路径，共 {} 个规则集", ruleSets->size());
  LocalRuleFinder finder(rulesDir_);
  for (std::size_t index = 0; index < ruleSets->size(); ++index) {
    base::Value& ruleSet = (*ruleSets)[index];
    const std::string url = ruleSet.get("url").asString();
    if (url.empty()) continue;
    const std::string tag = ruleSet.get("tag").asString();
    if (std::string file = finder.find(url, tag); !file.empty()) {
      ruleSet.erase("url");
      ruleSet.set("path", file);
      ruleSet.set("type", "local");
      base::logf("[Rules]   - [{}] {}: URL -> 本地文件 ({})", index, tag, file);
      continue;
    }
    if (ruleSet.erase("download_detour")) {
      base::logf("[Rules]   - [{}] {}: 移除不支持的 download_detour 字段", index, tag);
    }
    base::logf("[Rules]   - [{}] {}: 使用 URL (本地文件不存在)", index, tag);
  }
}

}  // namespace rules
