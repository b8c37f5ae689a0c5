// The rule-list mode: due test, mirrors tried in order, entries downloaded.
#include <gtest/gtest.h>
#include <sys/time.h>

#include "rules/rule_data.h"
#include "rules_fixture.h"

namespace {

using rules_test::contentOf;
using rules_test::writeFile;
using testing_support::RefusingPort;

void setAge(const std::string& path, std::chrono::seconds age) {
  auto when = std::chrono::system_clock::now() - age;
  timeval times[2];
  times[0].tv_sec = times[1].tv_sec = std::chrono::system_clock::to_time_t(when);
  times[0].tv_usec = times[1].tv_usec = 0;
  ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

class RuleList : public rules_test::RulesTest {
 protected:
  rules::Downloader withMirrors(std::vector<std::string> urls) {
    return rules::Downloader(rulesDir(), home_.path(), std::move(urls), rules_test::fastOptions());
  }
  std::string savedList() const { return home_.file("rules_data.json"); }
};

TEST_F(RuleList, DueByAgeOfTheSavedList) {
  EXPECT_TRUE(downloader_.NeedUpdate(24)) << "no saved list yet";
  writeFile(savedList(), "{}");
  EXPECT_TRUE(downloader_.NeedUpdate(0)) << "0 means always";
  setAge(savedList(), std::chrono::hours(1));
  EXPECT_FALSE(downloader_.NeedUpdate(24));
  EXPECT_FALSE(downloader_.NeedUpdate(2));
  EXPECT_TRUE(downloader_.NeedUpdate(1));
  setAge(savedList(), std::chrono::hours(25));
  EXPECT_TRUE(downloader_.NeedUpdate(24));
}

TEST_F(RuleList, AutoUpdateDownloadsOnlyWhenDue) {
  writeFile(savedList(), "{}");
  setAge(savedList(), std::chrono::hours(1));
  rules::Downloader mirrored = withMirrors({server_.url("/list")});
  EXPECT_TRUE(mirrored.AutoUpdate(24));
  EXPECT_TRUE(log_.contains("[Rules] ℹ️ 规则集无需更新（更新间隔: 24 小时）"));
  EXPECT_EQ(server_.requestCount(), 0u);

  auto due = mirrored.AutoUpdate(1);
  EXPECT_TRUE(log_.contains("[Rules] 🔄 规则集需要更新（更新间隔: 1 小时）"));
  ASSERT_FALSE(due) << "the mirror answers 404";
  EXPECT_EQ(due.error().message(), "所有规则地址均失败: HTTP 404");
  EXPECT_EQ(server_.requestCount(), 1u);
}

TEST_F(RuleList, NoMirrorsIsAFailureWithoutRequests) {
  auto result = downloader_.DownloadRules();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "所有规则地址均失败: ");
  EXPECT_EQ(result.error().cause(), nullptr);
  EXPECT_EQ(server_.requestCount(), 0u);
  EXPECT_TRUE(base::pathExists(rulesDir()));
}

TEST_F(RuleList, FirstNonEmptyListWinsAndEveryEntryIsTried) {
  RefusingPort refusing;
  server_.reply("GET", "/broken", 500, "");
  server_.reply("GET", "/empty", 200, R"({"rules":[]})");
  server_.reply("GET", "/list", 200, R"({"rules":[
      {"name":"ads","url":")" + server_.url("/files/ads.txt") + R"(","file":"ads-local.txt"},
      {"name":"cn","url":")" + server_.url("/files/cn/") + R"("},
      {"name":"gone","url":")" + server_.url("/files/gone.txt") + R"("},
      {"name":"escape","url":")" + server_.url("/files/x.txt") + R"(","file":"../escape.txt"},
      "not an entry"]})");
  server_.reply("GET", "/unused", 200, R"({"rules":[{"name":"never","url":"http://127.0.0.1:1/"}]})");
  server_.reply("GET", "/files/ads.txt", 200, "ads");
  server_.reply("GET", "/files/cn/", 200, "cn");
  server_.reply("GET", "/files/x.txt", 200, "x");
  rules::Downloader mirrored = withMirrors(
      {refusing.url("/list"), server_.url("/broken"), server_.url("/empty"), server_.url("/list"), server_.url("/unused")});

  ASSERT_TRUE(mirrored.DownloadRules());
  EXPECT_EQ(contentOf(rulesFile("ads-local.txt")), "ads");
  EXPECT_EQ(contentOf(rulesFile("cn")), "cn") << "URL ending in / gives its last non-empty element";
  EXPECT_FALSE(base::pathExists(rulesFile("gone.txt")));
  EXPECT_FALSE(base::pathExists(home_.file("escape.txt")));
  EXPECT_TRUE(log_.contains("[Rules] ⚠️ 获取规则列表失败: Get \"")) << log_.text();
  EXPECT_TRUE(log_.contains("[Rules] ✅ 成功获取规则列表，共 4 个规则"));
  EXPECT_TRUE(log_.contains("[Rules] ⚠️ 下载规则失败 [gone]: HTTP 404"));
  EXPECT_TRUE(log_.contains("[Rules] ⚠️ 下载规则失败 [escape]: 规则文件名不安全"));
  EXPECT_TRUE(log_.contains("[Rules] ✅ 规则集下载完成，成功: 2/4"));
  for (const auto& request : server_.requests()) EXPECT_NE(request.path, "/unused");

  auto saved = rules::parseRuleData(contentOf(savedList()));
  ASSERT_TRUE(saved) << saved.error().message();
  ASSERT_EQ(saved->Rules.size(), 4u);
  EXPECT_EQ(saved->Rules[0], (rules::RuleInfo{"ads", server_.url("/files/ads.txt"), "ads-local.txt"}));
  EXPECT_EQ(contentOf(savedList()).find("\"file\": \"\""), std::string::npos) << "empty file is left out";
  EXPECT_FALSE(mirrored.NeedUpdate(24));
}

TEST_F(RuleList, EveryMirrorFailingWrapsTheLastRememberedFailure) {
  RefusingPort refusing;
  server_.reply("GET", "/broken", 503, "");
  server_.reply("GET", "/notjson", 200, "rules: [yaml]");
  server_.reply("GET", "/wrongshape", 200, R"({"rules": "none"})");
  auto result = withMirrors({server_.url("/broken"), server_.url("/notjson"), refusing.url("/"),
                             server_.url("/wrongshape")})
                    .DownloadRules();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with("所有规则地址均失败: json: ")) << result.error().message();
  ASSERT_NE(result.error().cause(), nullptr);
  EXPECT_FALSE(base::pathExists(savedList()));
}

TEST(RuleData, LenientShapesAndRoundTrip) {
  auto data = rules::parseRuleData(
      R"({"rules":[{"name":"a","url":"u","file":"f","extra":1},{"name":5,"url":"v"},[],null],"other":true})");
  ASSERT_TRUE(data) << data.error().message();
  EXPECT_EQ(data->Rules, (std::vector<rules::RuleInfo>{{"a", "u", "f"}, {"", "v", ""}}));
  auto again = rules::parseRuleData(rules::ruleDataJson(*data));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *data);
  EXPECT_FALSE(rules::parseRuleData("[1, 2]"));
  EXPECT_FALSE(rules::parseRuleData("{"));
}

}  // namespace
