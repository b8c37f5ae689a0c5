#pragma once
// A downloader over a temporary configuration directory, a loopback server
// to download from, and the log lines written meanwhile.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "base/files.h"
#include "base/yaml.h"
#include "rules/downloader.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"
#include "support/value_printer.h"

namespace rules_test {

// Short limits so that failure cases finish quickly.
inline rules::DownloaderOptions fastOptions() {
  rules::DownloaderOptions options;
  options.file.timeout = std::chrono::milliseconds(1500);
  options.file.proxy = base::http::ProxyMode::Direct;
  options.list.timeout = std::chrono::milliseconds(1500);
  options.list.proxy = base::http::ProxyMode::Direct;
  return options;
}

inline base::Value yaml(std::string_view text) {
  auto value = base::parseYaml(text);
  EXPECT_TRUE(value) << (value ? "" : value.error().message());
  return value ? *value : base::Value();
}

inline std::string contentOf(const std::string& path) {
  auto text = base::readFile(path);
  return text ? *text : "<missing: " + text.error().message() + ">";
}

inline void writeFile(const std::string& path, std::string_view content) {
  ASSERT_TRUE(base::makeDirectories(path.substr(0, path.rfind('/'))));
  ASSERT_TRUE(base::writeFileAtomic(path, content, base::kPlainFileMode));
}

class RulesTest : public testing::Test {
 protected:
  std::string rulesDir() const { return downloader_.rulesDir(); }
  std::string rulesFile(const std::string& name) const { return rulesDir() + "/" + name; }

  testing_support::TempDir home_;
  testing_support::LoopbackHttpServer server_;
  testing_support::LogCapture log_;
  rules::Downloader downloader_ = rules::NewDownloader(home_.path(), fastOptions());
};

}  // namespace rules_test
