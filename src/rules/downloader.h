#pragma once
// Rule files for the proxy core in the client's rules directory: single
// downloads, the rule-list mode (a JSON list of rule files from mirror URLs,
// refreshed by age) and the rewriting of a configuration's rule providers to
// local copies. Downloaded content is data for the core and is only ever
// written below the rules directory.

#include <chrono>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/http_client.h"
#include "base/value.h"

namespace rules {

inline constexpr std::size_t kMaxRuleFileBytes = 64 * 1024 * 1024;

struct DownloaderOptions {
  // One rule file: connection, headers and body within 60 seconds.
  base::http::ClientOptions file{.timeout = std::chrono::seconds(60), .maxBodyBytes = kMaxRuleFileBytes};
  // The rule list from its mirrors: no time limit of its own.
  base::http::ClientOptions list{.maxBodyBytes = kMaxRuleFileBytes};
};

// Holds no lock and no mutable state: its operations may run on any thread.
class Downloader {
 public:
  Downloader(std::string rulesDir, std::string configDir, std::vector<std::string> ruleDataURLs,
             DownloaderOptions options = {});

  const std::string& rulesDir() const { return rulesDir_; }
  const std::string& configDir() const { return configDir_; }
  const std::vector<std::string>& ruleDataURLs() const { return ruleDataURLs_; }

  // GETs `url` and writes its body to `path`, replacing an earlier file only
  // once the whole body has arrived. Bodies of .json/.yaml/.yml targets that
  // parse as JSON are saved re-indented. Errors: "请求失败: ...", "HTTP 404",
  // "读取响应失败: ...", "创建规则目录失败: ...", "保存文件失败: ...".
  base::Result<void> downloadToPath(const std::string& url, const std::string& path) const;

  // Whether the saved rule list is missing or at least `intervalHours` old
  // (0: always).
  bool NeedUpdate(int intervalHours) const;
  // DownloadRules when due.
  base::Result<void> AutoUpdate(int intervalHours) const;
  // Fetches the rule list from the first mirror that gives a non-empty one,
  // saves it and downloads each entry; failed entries are logged only.
  base::Result<void> DownloadRules() const;

  // Points every rule provider with a URL at a downloaded copy in the rules
  // directory; what cannot be downloaded keeps its URL. Changes `config` in
  // place and reports through the log only.
  void UpdateClashRuleProviders(base::Value& config) const;
  // Points sing-box rule sets ("route" → "rule_set") at files already in
  // the rules directory.
  void UpdateRuleSetPaths(base::Value& config) const;

  // One entry of the rule list, saved as `file`, else the URL's last path
  // element, else `name` + ".json".
  base::Result<void> downloadRuleFile(const std::string& name, const std::string& url, const std::string& file) const;
  // The rule file for a sing-box rule set: the URL's last path element,
  // tag.json or tag.srs in the rules directory, else the first .json/.srs
  // file there by name; "" when there is none.
  std::string findLocalRuleFile(const std::string& url, const std::string& tag) const;

 private:
  std::string rulesDir_;
  std::string configDir_;
  std::vector<std::string> ruleDataURLs_;
  DownloaderOptions options_;
};

// The downloader of a configuration directory: rules in `configDir`/rules,
// no rule-list mirrors.
Downloader NewDownloader(const std::string& configDir, DownloaderOptions options = {});

}  // namespace rules
