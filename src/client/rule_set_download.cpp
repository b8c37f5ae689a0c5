// Keeps the core's geo databases fresh in the rules directory.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "base/files.h"
#include "base/http_client.h"
#include "base/log.h"
#include "client/startup_config.h"

namespace client {
namespace {

using Clock = std::chrono::system_clock;
constexpr auto kFreshFor = std::chrono::hours(24);
constexpr auto kDownloadTimeout = std::chrono::seconds(120);

// `file`, else the URL's last path element, else NAME.dat.
std::string targetFileName(const MihomoRuleSetInfo& ruleSet) {
  if (!ruleSet.file.empty()) return ruleSet.file;
  std::string path = ruleSet.url.substr(0, ruleSet.url.find_first_of("?#"));
  std::string last = path.substr(path.find_last_of('/') + 1);
  if (last.empty() || last == ".") return ruleSet.name + ".dat";
  return last;
}

// A name from a configuration file or URL must not lead out of the rules directory.
bool isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool isFresh(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  auto modified = Clock::from_time_t(info.st_mtime);
  return Clock::now() - modified < kFreshFor;
}

std::string durationText(std::chrono::steady_clock::duration elapsed) {
  double ms = std::chrono::duration<double, std::milli>(elapsed).count();
  return ms < 1000 ? fmt::format("{:.3f}ms", ms) : fmt::format("{:.3f}s", ms / 1000);
}

bool downloadOne(const MihomoRuleSetInfo& ruleSet, const std::string& target, std::stop_token stop) {
  base::logf("[Mihomo Rules] 📥 下载规则集 [{}] 从: {}", ruleSet.name, ruleSet.url);
  base::logf("[Mihomo Rules]   目标文件: {}", target);
  auto started = std::chrono::steady_clock::now();
  base::http::ClientOptions options;
  options.timeout = kDownloadTimeout;
  options.stop = std::move(stop);
  auto response = base::http::sendOnce({.method = "GET", .url = ruleSet.url}, options);
  if (!response) {
    base::logf("[Mihomo Rules] ❌ 下载 [{}] 失败: {}", ruleSet.name, response.error().message());
    return false;
  }
  if (response->status != 200) {
    base::logf("[Mihomo Rules] ❌ 下载 [{}] 失败: HTTP {}", ruleSet.name, response->status);
    return false;
  }
  if (auto written = base::writeFileAtomic(target, response->body, base::kPlainFileMode); !written) {
    base::logf("[Mihomo Rules] ❌ 保存 [{}] 失败: {}", ruleSet.name, written.error().message());
    return false;
  }
  base::logf("[Mihomo Rules] ✅ 规则集 [{}] 下载成功 (耗时: {}, 大小: {} 字节)", ruleSet.name,
             durationText(std::chrono::steady_clock::now() - started), response->body.size());
  return true;
}

}  // namespace

base::Result<void> downloadMihomoRuleSets(const std::string& rulesDir,
                                          const std::vector<MihomoRuleSetInfo>& ruleSets, std::stop_token stop) {
  if (auto made = base::makeDirectories(rulesDir); !made) return base::fail("创建规则目录失败: ", made.error());
  int succeeded = 0;
  for (const auto& ruleSet : ruleSets) {
    if (stop.stop_requested()) {
      base::log("[Mihomo Rules] ⏹️ 程序退出，停止下载规则集");
      break;
    }
    if (ruleSet.url.empty()) {
      base::logf("[Mihomo Rules] ⚠️ 规则集 [{}] 没有 URL，跳过", ruleSet.name);
      continue;
    }
    std::string fileName = targetFileName(ruleSet);
    if (!isPlainFileName(fileName)) {
      base::logf("[Mihomo Rules] ❌ 规则集 [{}] 的文件名无效: {}", ruleSet.name, fileName);
      continue;
    }
    std::string target = rulesDir + "/" + fileName;
    if (isFresh(target)) {
      base::logf("[Mihomo Rules] ✅ 规则集 [{}] 已存在且较新，跳过下载", ruleSet.name);
      ++succeeded;
      continue;
    }
    if (downloadOne(ruleSet, target, stop)) ++succeeded;
  }
  base::logf("[Mihomo Rules] 📊 下载完成: 成功 {}/{}", succeeded, ruleSets.size());
  return {};
}

}  // namespace client
