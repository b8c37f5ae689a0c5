// Sing-box rule sets pointed at files already in the rules directory.
#include <gtest/gtest.h>

#include "rules_fixture.h"

namespace {

using rules_test::writeFile;
using rules_test::yaml;

class RuleSetPaths : public rules_test::RulesTest {};

TEST_F(RuleSetPaths, OtherShapesAreLeftSilently) {
  for (const char* text : {"{}", "route: text", "route: [a]", "route: {}", "route: {rule_set: {a: b}}",
                           "route: {rule_set: text}", "[1]"}) {
    base::Value config = yaml(text);
    base::Value before = config;
    downloader_.UpdateRuleSetPaths(config);
    EXPECT_EQ(config, before) << text;
  }
  EXPECT_TRUE(log_.lines().empty()) << log_.text();
}

TEST_F(RuleSetPaths, FindsFilesByUrlThenTagAndFallsBackToAnyRuleFile) {
  writeFile(rulesFile("geosite-cn.srs"), "srs");
  writeFile(rulesFile("from-url.srs"), "srs");
  base::Value config = yaml(
      "route:\n"
      "  rule_set:\n"
      "    - {tag: geosite-cn, type: remote, format: binary, url: 'https://x/geosite-cn-v2.srs', download_detour: proxy}\n"
      "    - {tag: other, type: remote, url: 'https://x/sets/from-url.srs'}\n"
      "    - {tag: no-url, type: remote}\n"
      "    - {tag: number-url, url: 5}\n"
      "    - just text\n");
  base::Value before = config;
  downloader_.UpdateRuleSetPaths(config);

  const base::List& sets = config.get("route").get("rule_set").asList();
  EXPECT_EQ(sets[0], yaml("{tag: geosite-cn, type: local, format: binary, path: '" + rulesFile("geosite-cn.srs") +
                          "', download_detour: proxy}"));
  EXPECT_EQ(sets[1], yaml("{tag: other, type: local, path: '" + rulesFile("from-url.srs") + "'}"));
  for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(sets[i], before.get("route").get("rule_set").item(i)) << i;
  EXPECT_TRUE(log_.contains("[Rules] 🔧 更新规则集路径，共 5 个规则集"));
  EXPECT_TRUE(log_.contains("[Rules]   - [0] geosite-cn: URL -> 本地文件 (" + rulesFile("geosite-cn.srs") + ")"));
}

TEST_F(RuleSetPaths, MissingFileKeepsUrlAndDropsDownloadDetour) {
  base::Value config = yaml(
      "route:\n  rule_set:\n    - {tag: geoip-us, type: remote, url: 'https://x/geoip-us.srs', download_detour: proxy}\n");
  downloader_.UpdateRuleSetPaths(config);
  EXPECT_EQ(config.get("route").get("rule_set").item(0),
            yaml("{tag: geoip-us, type: remote, url: 'https://x/geoip-us.srs'}"));
  EXPECT_TRUE(log_.contains("[Rules]   - [0] geoip-us: 移除不支持的 download_detour 字段"));
  EXPECT_TRUE(log_.contains("[Rules]   - [0] geoip-us: 使用 URL (本地文件不存在)"));
}

TEST_F(RuleSetPaths, FindLocalRuleFile) {
  EXPECT_EQ(downloader_.findLocalRuleFile("https://x/a.srs", "a"), "") << "no rules directory";

  writeFile(rulesFile("zz.json"), "{}");
  writeFile(rulesFile("b.json"), "{}");
  writeFile(rulesFile("a.SRS"), "");  // the fallback compares extensions exactly
  writeFile(rulesFile("notes.txt"), "");
  ASSERT_TRUE(base::makeDirectories(rulesFile("aa.json")));  // a directory is never taken
  writeFile(rulesFile("tagged.json"), "{}");
  writeFile(rulesFile("tagged.srs"), "");
  writeFile(rulesFile("bin.srs"), "");
  struct Case {
    const char* url;
    const char* tag;
    const char* expected;
  } cases[] = {
      {"https://x/bin.srs", "tagged", "bin.srs"},
      {"https://x/none.srs", "tagged", "tagged.json"},
      {"https://x/none.srs", "geosite-cn", "b.json"},
      {"https://x/..", "..", "b.json"},
      {"", "", "b.json"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(downloader_.findLocalRuleFile(c.url, c.tag), rulesFile(c.expected)) << c.url << " " << c.tag;
  }
}

TEST_F(RuleSetPaths, TagsLeadingOutOfTheRulesDirectoryAreRefused) {
  writeFile(home_.file("secret.json"), "{}");
  ASSERT_TRUE(base::makeDirectories(rulesDir()));
  EXPECT_EQ(downloader_.findLocalRuleFile("https://x/none.srs", "../secret"), "");
  EXPECT_TRUE(log_.contains("[Rules] ⚠️ 文件名会指向规则目录之外，已拒绝: ../secret.json")) << log_.text();
}

}  // namespace
