#include "client/startup_config.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>

#include "base/files.h"
#include "base/log.h"
#include "base/yaml.h"
#include "korvath_client_core_embedded.h"

namespace client {
namespace {

namespace fs = std::filesystem;

std::optional<std::vector<std::string>> ossUrlsFromJson(std::string_view text) {
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  std::vector<std::string> urls;
  auto found = json.find("ossConfigUrls");
  if (found == json.end() || !found->is_array()) return urls;
  for (const auto& url : *found) {
    if (!url.is_string()) return std::nullopt;
    urls.push_back(url.get<std::string>());
  }
  return urls;
}

std::optional<std::vector<MihomoRuleSetInfo>> ruleSetsFromYaml(std::string_view text) {
  auto tree = base::parseYaml(text);
  if (!tree) return std::nullopt;
  std::vector<MihomoRuleSetInfo> ruleSets;
  for (const auto& entry : tree->get("mihomo_rule_sets").asList()) {
    ruleSets.push_back({std::string(entry.get("name").asString()), std::string(entry.get("url").asString()),
                        std::string(entry.get("file").asString())});
  }
  return ruleSets;
}

struct DiskCopy {
  std::string path;
  std::string text;
};

// The first candidate for NAME that `accept` takes.
std::optional<DiskCopy> firstOnDisk(const LookupFolders& folders, const char* name,
                                    const std::function<bool(std::string_view)>& accept) {
  for (std::string& path : startupFileCandidates(folders, name)) {
    auto text = base::readFile(path);
    if (text && accept(*text)) return DiskCopy{std::move(path), std::move(*text)};
  }
  return std::nullopt;
}

bool listsOssUrls(std::string_view text) {
  auto urls = ossUrlsFromJson(text);
  return urls && !urls->empty();
}

}  // namespace

std::vector<std::string> startupFileCandidates(const LookupFolders& folders, const char* name) {
  std::vector<std::string> paths;
  if (!folders.workingDir.empty()) {
    for (const char* prefix : {"", "../", "../../"}) {
      paths.push_back(
          (fs::path(folders.workingDir) / (std::string(prefix) + "frontend/public/" + name)).lexically_normal().string());
    }
  }
  for (const std::string& folder : {folders.clientDir, folders.installDir}) {
    if (!folder.empty()) paths.push_back((fs::path(folder) / name).lexically_normal().string());
  }
  return paths;
}

AppConfig loadAppConfigFrom(const StartupSources& sources) {
  AppConfig config;
  auto takeUrls = [&](std::string_view text) {
    auto urls = ossUrlsFromJson(text);
    if (!urls || urls->empty()) return false;
    config.OSSConfigURLs = std::move(*urls);
    return true;
  };
  if (auto copy = firstOnDisk(sources.folders, "api.config.json", takeUrls)) {
    base::logf("[APP] ✅ 从文件系统加载 api.config.json: {}", copy->path);
  } else if (!sources.embeddedApiConfig.empty() && takeUrls(sources.embeddedApiConfig)) {
    base::log("[APP] ✅ 从嵌入的 api.config.json 加载 OSS 配置（已打包）");
  }

  auto takeRuleSets = [&](std::string_view text) {
    auto ruleSets = ruleSetsFromYaml(text);
    if (!ruleSets || ruleSets->empty()) return false;
    config.MihomoRuleSets = std::move(*ruleSets);
    return true;
  };
  if (!sources.embeddedAppConfig.empty() && takeRuleSets(sources.embeddedAppConfig)) {
    base::log("[APP] ✅ 从嵌入的 app.config.yaml 加载 Mihomo 规则集配置（已打包）");
  } else if (auto copy = firstOnDisk(sources.folders, "app.config.yaml", takeRuleSets)) {
    base::logf("[APP] ✅ 从 app.config.yaml 加载 Mihomo 规则集配置: {}", copy->path);
  }

  if (config.OSSConfigURLs.empty()) {
    base::log("[APP] ⚠️ 警告：未找到 OSS 配置 URL，请确保 api.config.json 文件存在并包含 ossConfigUrls");
  }
  if (config.MihomoRuleSets.empty()) {
    base::log("[APP] ⚠️ 警告：未找到 Mihomo 规则集配置，请确保 app.config.yaml 文件存在并包含 mihomo_rule_sets");
  }
  return config;
}

AppConfig loadAppConfig(const std::string& /*configDir*/) {
  return loadAppConfigFrom({embedded::kApiConfigJson, embedded::kAppConfigYaml, lookupFolders()});
}

std::optional<std::string> apiConfigTextOnDisk(const LookupFolders& folders) {
  auto copy = firstOnDisk(folders, "api.config.json", listsOssUrls);
  if (!copy) return std::nullopt;
  return std::move(copy->text);
}

std::optional<std::string> apiConfigTextOnDisk() { return apiConfigTextOnDisk(lookupFolders()); }

}  // namespace client
