#include "rules/downloader.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "base/files.h"
#include "base/log.h"
#include "rules/file_names.h"
#include "rules/rule_data.h"

namespace rules {
namespace {

constexpr const char* kRuleDataFile = "rules_data.json";

// Age of the saved rule list in hours; nullopt when it cannot be read.
std::optional<double> ageInHours(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  auto modified = std::chrono::system_clock::time_point(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec));
  return std::chrono::duration<double, std::ratio<3600>>(std::chrono::system_clock::now() - modified).count();
}

}  // namespace

Downloader::Downloader(std::string rulesDir, std::string configDir, std::vector<std::string> ruleDataURLs,
                       DownloaderOptions options)
    : rulesDir_(std::move(rulesDir)),
      configDir_(std::move(configDir)),
      ruleDataURLs_(std::move(ruleDataURLs)),
      options_(std::move(options)) {}

Downloader NewDownloader(const std::string& configDir, DownloaderOptions options) {
  return Downloader(joinPath(configDir, "rules"), configDir, {}, std::move(options));
}

bool Downloader::NeedUpdate(int intervalHours) const {
  if (intervalHours == 0) return true;
  std::optional<double> age = ageInHours(joinPath(configDir_, kRuleDataFile));
  return !age || *age >= intervalHours;
}

base::Result<void> Downloader::AutoUpdate(int intervalHours) const {
  if (NeedUpdate(intervalHours)) {
    base::logf("[Rules] 🔄 规则集需要更新（更新间隔: {} 小时）", intervalHours);
    return DownloadRules();
  }
  base::logf("[Rules] ℹ️ 规则集无需更新（更新间隔: {} 小时）", intervalHours);
  return {};
}

base::Result<void> Downloader::DownloadRules() const {
  base::log("[Rules] 🔄 开始下载规则集...");
  if (auto made = base::makeDirectories(rulesDir_); !made) return base::fail("创建规则目录失败: ", made.error());

  base::http::ClientOptions listOptions = options_.list;
  listOptions.keepCutAnswers = true;  // a cut body is a read failure of its own
  base::http::Client client(listOptions);
  std::optional<base::Error> lastError;
  std::optional<RuleData> data;
  for (const std::string& url : ruleDataURLs_) {
    base::logf("[Rules] 🔍 尝试从 {} 获取规则列表...", url);
    auto response = client.get(url);
    if (!response) {
      base::logf("[Rules] ⚠️ 获取规则列表失败: {}", response.error().message());
      continue;
    }
    if (response->status != 200) {
      lastError = base::Error("HTTP " + std::to_string(response->status));
      continue;
    }
    if (response->bodyError) {
      lastError = *response->bodyError;
      continue;
    }
    auto parsed = parseRuleData(response->body);
    if (!parsed) {
      lastError = parsed.error();
      continue;
    }
    if (parsed->Rules.empty()) continue;
    base::logf("[Rules] ✅ 成功获取规则列表，共 {} 个规则", parsed->Rules.size());
    data = std::move(*parsed);
    break;
  }
  if (!data) {
    if (!lastError) return base::fail("所有规则地址均失败: ");
    return base::fail("所有规则地址均失败: ", *lastError);
  }

  std::string savedList = joinPath(configDir_, kRuleDataFile);
  if (auto saved = base::writeFileAtomic(savedList, ruleDataJson(*data), base::kPlainFileMode); saved) {
    base::logf("[Rules] ✅ 已保存规则列表到: {}", savedList);
  } else {
    base::logf("[Rules] ⚠️ 保存规则列表失败: {}", saved.error().message());
  }
  std::size_t succeeded = 0;
  for (const RuleInfo& rule : data->Rules) {
    if (auto downloaded = downloadRuleFile(rule.Name, rule.URL, rule.File); !downloaded) {
      base::logf("[Rules] ⚠️ 下载规则失败 [{}]: {}", rule.Name, downloaded.error().message());
      continue;
    }
    ++succeeded;
  }
  base::logf("[Rules] ✅ 规则集下载完成，成功: {}/{}", succeeded, data->Rules.size());
  return {};
}

base::Result<void> Downloader::downloadRuleFile(const std::string& name, const std::string& url,
                                                const std::string& file) const {
  base::logf("[Rules] 📥 下载规则: {}", name);
  std::string fileName = file;
  if (fileName.empty()) fileName = lastPathElement(url);
  if (fileName.empty() || fileName == ".") fileName = name + ".json";
  // The list comes from outside: its names must not lead out of the rules directory.
  if (!isSafeFileName(fileName)) return base::fail("规则文件名不安全，已拒绝: \"" + fileName + "\"");
  if (auto downloaded = downloadToPath(url, joinPath(rulesDir_, fileName)); !downloaded) return downloaded;
  base::logf("[Rules] ✅ 已保存: {}", fileName);
  return {};
}

}  // namespace rules
