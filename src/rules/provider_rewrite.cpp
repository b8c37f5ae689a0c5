// Rule providers of a Clash Meta configuration, rewritten to local files.

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "base/files.h"
#include "base/log.h"
#include "rules/downloader.h"
#include "rules/duration_text.h"
#include "rules/file_names.h"

namespace rules {
namespace {

const std::string kSeparator = "[Rules] " + std::string(40, '=');

std::string thinSeparator() {
  std::string line = "[Rules] ";
  for (int i = 0; i < 40; ++i) line += "─";
  return line;
}

std::string lowerCase(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool isAbsolute(const std::string& path) { return path.starts_with('/'); }

struct Tally {
  int succeeded = 0;
  int skipped = 0;
  int failed = 0;
};

// What one provider came to.
enum class Outcome { Skipped, Downloaded, Failed };

class ProviderRewriter {
 public:
  explicit ProviderRewriter(const Downloader& downloader) : downloader_(downloader) {}

  Outcome rewrite(const std::string& name, base::Value& provider) const {
    if (!provider.isMap()) {
      base::logf("[Rules] ❌ [{}] 格式错误，跳过", name);
      return Outcome::Failed;
    }
    std::string url = provider.get("url").asString();
    std::string path = provider.get("path").asString();
    std::string type = lowerCase(provider.get("type").asString());
    logDetails(provider, type, url, path);
    if (type == "file" && !path.empty() && useExistingFile(name, provider, path)) return Outcome::Skipped;
    if (url.empty()) {
      base::logf("[Rules] ⚠️ [{}] 没有 URL，无法下载", name);
      return Outcome::Failed;
    }
    return download(name, provider, url);
  }

 private:
  static void logDetails(const base::Value& provider, const std::string& type, const std::string& url,
                         const std::string& path) {
    base::logf("[Rules]   类型: {}", type);
    const std::string& behavior = provider.get("behavior").asString();
    if (!behavior.empty()) base::logf("[Rules]   行为: {}", behavior);
    if (!url.empty()) base::logf("[Rules]   URL: {}", url);
    if (!path.empty()) base::logf("[Rules]   路径: {}", path);
  }

  // The file a "file" provider names, when it is there; "" (logged) when the
  // path would lead out of the rules directory.
  std::string localFileOf(const std::string& name, const std::string& path) const {
    const std::string& rulesDir = downloader_.rulesDir();
    if (isAbsolute(path)) {
      if (isInsideDirectory(path, rulesDir)) return path;
    } else if (std::string element = lastPathElement(path); isSafeFileName(element)) {
      return joinPath(rulesDir, element);
    }
    base::logf("[Rules] ⚠️ [{}] 本地文件路径不在规则目录内，已拒绝: {}", name, path);
    return "";
  }

  bool useExistingFile(const std::string& name, base::Value& provider, const std::string& path) const {
    std::string localFile = localFileOf(name, path);
    if (localFile.empty()) return false;
    struct stat info {};
    if (::stat(localFile.c_str(), &info) != 0) {
      base::logf("[Rules] ⚠️ [{}] 配置为本地文件但文件不存在: {}", name, localFile);
      base::logf("[Rules]   错误: {}", base::systemError("stat", localFile, errno).message());
      return false;
    }
    if (!isAbsolute(path)) provider.set("path", localFile);
    base::logf("[Rules] ✅ [{}] 已存在本地文件，跳过下载", name);
    base::logf("[Rules]   文件路径: {}", localFile);
    return true;
  }

  Outcome download(const std::string& name, base::Value& provider, const std::string& url) const {
    std::string fileName = deriveProviderFileName(name, provider, url);
    if (!isSafeFileName(fileName)) {
      base::logf("[Rules] ❌ [{}] 文件名会指向规则目录之外，已拒绝: {}", name, fileName);
      return Outcome::Failed;
    }
    std::string target = joinPath(downloader_.rulesDir(), fileName);
    base::logf("[Rules] 📥 [{}] 开始下载...", name);
    base::logf("[Rules]   目标文件: {}", target);
    auto started = std::chrono::steady_clock::now();
    auto downloaded = downloader_.downloadToPath(url, target);
    std::string elapsed = durationText(std::chrono::steady_clock::now() - started);
    if (!downloaded) {
      base::logf("[Rules] ❌ [{}] 下载失败 (耗时: {})", name, elapsed);
      base::logf("[Rules]   错误详情: {}", downloaded.error().message());
      base::logf("[Rules] ℹ️ [{}] 将保留 URL，让 Mihomo 运行时自动下载", name);
      return Outcome::Failed;
    }
    struct stat info {};
    long long size = ::stat(target.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
    provider.set("type", "file");
    provider.set("path", target);
    provider.erase("url");
    provider.erase("interval");
    base::logf("[Rules] ✅ [{}] 下载成功 (耗时: {}, 大小: {} 字节)", name, elapsed, size);
    base::logf("[Rules]   已保存到: {}", target);
    return Outcome::Downloaded;
  }

  const Downloader& downloader_;
};

void logSummary(const Tally& tally, const std::string& rulesDir) {
  base::log(kSeparator);
  base::log("[Rules] 📊 rule-providers 处理完成");
  base::logf("[Rules]   ✅ 成功: {} (其中跳过: {}, 新下载: {})", tally.succeeded, tally.skipped,
             tally.succeeded - tally.skipped);
  base::logf("[Rules]   ❌ 失败: {} (将保留 URL)", tally.failed);
  base::logf("[Rules]   📁 规则目录: {}", rulesDir);
  base::log(kSeparator);
}

}  // namespace

void Downloader::UpdateClashRuleProviders(base::Value& config) const {
  base::Value* providersValue = config.find("rule-providers");
  base::Map* providers = providersValue ? providersValue->ifMap() : nullptr;
  if (!providers || providers->empty()) {
    base::log("[Rules] ℹ️ 配置中没有 rule-providers，跳过下载");
    return;
  }
  base::log(kSeparator);
  base::log("[Rules] 🔄 开始处理 rule-providers");
  base::logf("[Rules] 📦 规则目录: {}", rulesDir_);
  base::logf("[Rules] 📋 共发现 {} 个 rule-providers", providers->size());
  base::log(kSeparator);
  if (auto made = base::makeDirectories(rulesDir_); !made) {
    base::logf("[Rules] ❌ 创建规则目录失败: {}", made.error().message());
    return;
  }
  base::logf("[Rules] ✅ 规则目录已创建/确认: {}", rulesDir_);

  ProviderRewriter rewriter(*this);
  const std::string thin = thinSeparator();
  Tally tally;
  std::size_t index = 0;
  for (base::MapEntry& entry : *providers) {
    base::log(thin);
    base::logf("[Rules] [{}/{}] 处理 rule-provider: {}", ++index, providers->size(), entry.key);
    switch (rewriter.rewrite(entry.key, entry.value)) {
      case Outcome::Skipped: ++tally.skipped; ++tally.succeeded; break;
      case Outcome::Downloaded: ++tally.succeeded; break;
      case Outcome::Failed: ++tally.failed; break;
    }
  }
  logSummary(tally, rulesDir_);
}

}  // namespace rules
