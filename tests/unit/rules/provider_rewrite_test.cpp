// Rule providers pointed at local copies: downloads, files already there,
// failures that keep the URL, odd shapes, and names that try to escape.
#include <gtest/gtest.h>

#include <dirent.h>

#include <set>

#include "rules_fixture.h"

namespace {

using rules_test::contentOf;
using rules_test::writeFile;
using rules_test::yaml;
using testing_support::RawResponseServer;
using testing_support::RefusingPort;

std::set<std::string> entriesOf(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* stream = ::opendir(dir.c_str())) {
    while (const dirent* entry = ::readdir(stream)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(stream);
  }
  return names;
}

class ProviderRewrite : public rules_test::RulesTest {
 protected:
  const base::Value& provider(const base::Value& config, std::string_view name) {
    return config.get("rule-providers").get(name);
  }
};

TEST_F(ProviderRewrite, NothingToDoLeavesTheTreeAlone) {
  for (const char* text : {"{}", "rule-providers: {}", "rule-providers: [a, b]", "rule-providers: text",
                           "rule-providers: 5", "rule-providers: null", "[1, 2]", "just text"}) {
    base::Value config = yaml(text);
    base::Value before = config;
    downloader_.UpdateClashRuleProviders(config);
    EXPECT_EQ(config, before) << text;
    EXPECT_TRUE(log_.contains("[Rules] ℹ️ 配置中没有 rule-providers，跳过下载")) << text;
  }
  EXPECT_EQ(log_.lines().size(), 8u);
  EXPECT_FALSE(base::pathExists(rulesDir()));
}

TEST_F(ProviderRewrite, DownloadedProviderBecomesAFileAndIsSkippedNextTime) {
  const std::string body = "payload:\n  - DOMAIN,ads.example\n";
  server_.reply("GET", "/ruleset/reject.yaml", 200, body);
  base::Value config = yaml(
      "rule-providers:\n"
      "  reject:\n"
      "    type: http\n"
      "    behavior: domain\n"
      "    url: " + server_.url("/ruleset/reject.yaml") + "\n"
      "    path: ./ruleset/reject.yaml\n"
      "    interval: 86400\n"
      "    format: yaml\n");
  downloader_.UpdateClashRuleProviders(config);

  EXPECT_EQ(provider(config, "reject"), yaml("{type: file, behavior: domain, path: '" + rulesFile("reject.yaml") +
                                             "', format: yaml}"));
  EXPECT_EQ(contentOf(rulesFile("reject.yaml")), body);
  EXPECT_TRUE(log_.contains("[Rules] ✅ [reject] 下载成功 (耗时: ")) << log_.text();
  EXPECT_TRUE(log_.contains(", 大小: " + std::to_string(body.size()) + " 字节)"));
  EXPECT_TRUE(log_.contains("[Rules]   ✅ 成功: 1 (其中跳过: 0, 新下载: 1)"));

  base::Value rewritten = config;
  downloader_.UpdateClashRuleProviders(config);
  EXPECT_EQ(config, rewritten);
  EXPECT_EQ(server_.requestCount(), 1u);
  EXPECT_TRUE(log_.contains("[Rules] ✅ [reject] 已存在本地文件，跳过下载"));
  EXPECT_TRUE(log_.contains("[Rules]   ✅ 成功: 1 (其中跳过: 1, 新下载: 0)"));
}

TEST_F(ProviderRewrite, LogsTheRunInOrder) {
  server_.reply("GET", "/direct.yaml", 200, "payload: []\n");
  base::Value config = yaml("rule-providers:\n  direct:\n    type: HTTP\n    url: " + server_.url("/direct.yaml") + "\n");
  downloader_.UpdateClashRuleProviders(config);
  const std::string bar = "[Rules] " + std::string(40, '=');
  std::string thin = "[Rules] ";
  for (int i = 0; i < 40; ++i) thin += "─";
  std::vector<std::string> lines = log_.lines();
  std::vector<std::string> expectedStart = {
      bar,
      "[Rules] 🔄 开始处理 rule-providers",
      "[Rules] 📦 规则目录: " + rulesDir(),
      "[Rules] 📋 共发现 1 个 rule-providers",
      bar,
      "[Rules] ✅ 规则目录已创建/确认: " + rulesDir(),
      thin,
      "[Rules] [1/1] 处理 rule-provider: direct",
      "[Rules]   类型: http",
      "[Rules]   URL: " + server_.url("/direct.yaml"),
      "[Rules] 📥 [direct] 开始下载...",
      "[Rules]   目标文件: " + rulesFile("direct.yaml"),
  };
  ASSERT_GE(lines.size(), expectedStart.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expectedStart.size()), expectedStart);
  std::vector<std::string> expectedEnd = {
      "[Rules]   已保存到: " + rulesFile("direct.yaml"),
      bar,
      "[Rules] 📊 rule-providers 处理完成",
      "[Rules]   ✅ 成功: 1 (其中跳过: 0, 新下载: 1)",
      "[Rules]   ❌ 失败: 0 (将保留 URL)",
      "[Rules]   📁 规则目录: " + rulesDir(),
      bar,
  };
  EXPECT_EQ(std::vector<std::string>(lines.end() - expectedEnd.size(), lines.end()), expectedEnd);
}

TEST_F(ProviderRewrite, FailedDownloadsKeepTheirUrlAndEarlierFiles) {
  RefusingPort refusing;
  RawResponseServer cut(RawResponseServer::cutBody(500, "payload:\n"));
  server_.reply("GET", "/ok.yaml", 200, "payload: [DOMAIN,ok.example]\n");
  writeFile(rulesFile("missing.yaml"), "earlier missing");
  writeFile(rulesFile("refused.yaml"), "earlier refused");
  writeFile(rulesFile("cut.yaml"), "earlier cut");
  base::Value config = yaml(
      "rule-providers:\n"
      "  missing: {type: http, url: '" + server_.url("/missing.yaml") + "', interval: 3600}\n"
      "  refused: {type: http, url: '" + refusing.url("/refused.yaml") + "', interval: 3600}\n"
      "  cut: {type: http, url: '" + cut.url("/cut.yaml") + "', interval: 3600}\n"
      "  ok: {type: http, url: '" + server_.url("/ok.yaml") + "', interval: 3600}\n");
  base::Value before = config;
  downloader_.UpdateClashRuleProviders(config);

  for (const char* name : {"missing", "refused", "cut"}) {
    EXPECT_EQ(provider(config, name), provider(before, name)) << name;
    EXPECT_EQ(contentOf(rulesFile(std::string(name) + ".yaml")), std::string("earlier ") + name);
    EXPECT_TRUE(log_.contains(std::string("[Rules] ℹ️ [") + name + "] 将保留 URL，让 Mihomo 运行时自动下载"));
  }
  EXPECT_EQ(provider(config, "ok").get("path").asString(), rulesFile("ok.yaml"));
  EXPECT_TRUE(log_.contains("[Rules]   错误详情: HTTP 404"));
  EXPECT_TRUE(log_.contains("[Rules]   错误详情: 请求失败: Get \""));
  EXPECT_TRUE(log_.contains("[Rules]   错误详情: 读取响应失败: unexpected EOF"));
  EXPECT_TRUE(log_.contains("[Rules]   ✅ 成功: 1 (其中跳过: 0, 新下载: 1)"));
  EXPECT_TRUE(log_.contains("[Rules]   ❌ 失败: 3 (将保留 URL)"));
}

TEST_F(ProviderRewrite, LocalFileProviders) {
  writeFile(rulesFile("present.yaml"), "payload: []\n");
  writeFile(home_.file("elsewhere/abs.yaml"), "payload: []\n");
  server_.reply("GET", "/fetched.yaml", 200, "payload: []\n");
  base::Value config = yaml(
      "rule-providers:\n"
      "  present: {type: file, path: ./ruleset/present.yaml, behavior: classical}\n"
      "  gone: {type: file, path: ./ruleset/gone.yaml}\n"
      "  refetch: {type: File, path: ./x/fetched.yaml, url: '" + server_.url("/fetched.yaml") + "'}\n"
      "  inside: {type: file, path: '" + rulesFile("present.yaml") + "'}\n"
      "  outside: {type: file, path: '" + home_.file("elsewhere/abs.yaml") + "'}\n"
      "  sneaky: {type: file, path: '" + rulesDir() + "/../elsewhere/abs.yaml'}\n");
  base::Value before = config;
  downloader_.UpdateClashRuleProviders(config);

  EXPECT_EQ(provider(config, "present"), yaml("{type: file, path: '" + rulesFile("present.yaml") +
                                              "', behavior: classical}"));
  EXPECT_EQ(provider(config, "gone"), provider(before, "gone"));
  EXPECT_TRUE(log_.contains("[Rules] ⚠️ [gone] 配置为本地文件但文件不存在: " + rulesFile("gone.yaml")));
  EXPECT_TRUE(log_.contains("[Rules]   错误: stat " + rulesFile("gone.yaml") + ": no such file or directory"));
  EXPECT_TRUE(log_.contains("[Rules] ⚠️ [gone] 没有 URL，无法下载"));
  EXPECT_EQ(provider(config, "refetch"), yaml("{type: file, path: '" + rulesFile("fetched.yaml") + "'}"));
  EXPECT_EQ(provider(config, "inside"), provider(before, "inside"));
  for (const char* name : {"outside", "sneaky"}) {
    EXPECT_EQ(provider(config, name), provider(before, name)) << name;
    EXPECT_TRUE(log_.contains(std::string("[Rules] ⚠️ [") + name + "] 本地文件路径不在规则目录内，已拒绝: "))
        << name;
  }
  EXPECT_TRUE(log_.contains("[Rules]   ✅ 成功: 3 (其中跳过: 2, 新下载: 1)")) << log_.text();
  EXPECT_TRUE(log_.contains("[Rules]   ❌ 失败: 3 (将保留 URL)"));
}

TEST_F(ProviderRewrite, OddShapesAreSkippedNeverFatal) {
  server_.on("GET", "*", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("payload: []\n", "text/plain");
  });
  base::Value config = yaml(
      "rule-providers:\n"
      "  as-list: [1, 2]\n"
      "  as-text: just text\n"
      "  as-null: null\n"
      "  url-number: {type: http, url: 42}\n"
      "  type-number: {type: 7, url: '" + server_.url("/t.yaml") + "', path: [x]}\n"
      "  path-number: {type: file, path: 5, url: '" + server_.url("/p.yaml") + "'}\n"
      "  empty: {}\n");
  base::Value before = config;
  downloader_.UpdateClashRuleProviders(config);

  for (const char* name : {"as-list", "as-text", "as-null"}) {
    EXPECT_EQ(provider(config, name), provider(before, name));
    EXPECT_TRUE(log_.contains(std::string("[Rules] ❌ [") + name + "] 格式错误，跳过")) << name;
  }
  EXPECT_EQ(provider(config, "url-number"), provider(before, "url-number"));
  EXPECT_TRUE(log_.contains("[Rules] ⚠️ [url-number] 没有 URL，无法下载"));
  EXPECT_EQ(provider(config, "type-number"), yaml("{type: file, path: '" + rulesFile("t.yaml") + "'}"));
  EXPECT_EQ(provider(config, "path-number"), yaml("{type: file, path: '" + rulesFile("p.yaml") + "'}"));
  EXPECT_TRUE(log_.contains("[Rules]   ✅ 成功: 2 (其中跳过: 0, 新下载: 2)")) << log_.text();
  EXPECT_TRUE(log_.contains("[Rules]   ❌ 失败: 5 (将保留 URL)"));
}

TEST_F(ProviderRewrite, NamesNeverLeadOutOfTheRulesDirectory) {
  server_.on("GET", "*", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("payload: []\n", "text/plain");
  });
  base::Value config = yaml(
      "rule-providers:\n"
      "  ../../evil: {type: http, url: '" + server_.url("/") + "..'}\n"
      "  up-path: {type: http, path: ../../../up.yaml, url: '" + server_.url("/u") + "'}\n"
      "  dot-path: {type: http, path: 'sub/..', url: '" + server_.url("/from-url.yaml") + "'}\n"
      "  windows: {type: http, path: 'C:\\Users\\me\\win.yaml', url: '" + server_.url("/w") + "'}\n");
  downloader_.UpdateClashRuleProviders(config);

  EXPECT_EQ(entriesOf(home_.path()), std::set<std::string>{"rules"});
  EXPECT_EQ(entriesOf(rulesDir()), (std::set<std::string>{".._.._evil.yaml", "up.yaml", "from-url.yaml", "win.yaml"}));
  EXPECT_EQ(provider(config, "../../evil").get("path").asString(), rulesFile(".._.._evil.yaml"));
  EXPECT_TRUE(log_.contains("[Rules] ⚠️ 文件名会指向规则目录之外，已拒绝: ..")) << log_.text();
}

TEST_F(ProviderRewrite, NameWithNulByteIsRefused) {
  base::Value config;
  config.slot("rule-providers").set(std::string_view("bad\0name", 8), yaml("{type: http, url: 'http://127.0.0.1:1/..'}"));
  base::Value before = config;
  downloader_.UpdateClashRuleProviders(config);
  EXPECT_EQ(config, before);
  EXPECT_TRUE(log_.contains("[Rules] ❌ [bad")) << log_.text();
  EXPECT_FALSE(log_.contains("开始下载"));
  EXPECT_TRUE(log_.contains("[Rules]   ❌ 失败: 1 (将保留 URL)"));
}

TEST_F(ProviderRewrite, UnusableRulesDirectoryChangesNothing) {
  writeFile(home_.file("rules"), "a file where the directory should be");
  base::Value config = yaml("rule-providers:\n  a: {type: http, url: '" + server_.url("/a.yaml") + "'}\n");
  base::Value before = config;
  downloader_.UpdateClashRuleProviders(config);
  EXPECT_EQ(config, before);
  EXPECT_TRUE(log_.contains("[Rules] ❌ 创建规则目录失败: ")) << log_.text();
  EXPECT_FALSE(log_.contains("rule-providers 处理完成"));
  EXPECT_EQ(server_.requestCount(), 0u);
}

}  // namespace
