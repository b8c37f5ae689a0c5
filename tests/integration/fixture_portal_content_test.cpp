// The fixture panel's knowledge base and invitations.

#include "fixture_portal_support.h"

namespace {

using portal_testing::baseScenario;
using portal_testing::json;
using portal_testing::kAnn;
using portal_testing::kBob;
using portal_testing::PortalTest;

json knowledgeScenario() {
  json scenario = baseScenario();
  scenario["settings"] = {{"app_name", "Demo Cloud"}};
  scenario["knowledge"] = {
      {{"id", 1}, {"language", "en-US"}, {"category", "Start"}, {"title", "Connect"}, {"sort", 2}, {"body", "Press connect"}},
      {{"id", 2}, {"language", "en-US"}, {"category", "Apps"}, {"title", "Import"}, {"sort", 1},
       {"body", "At {{siteName}}: <!--access start-->{{subscribeUrl}} {{urlEncodeSubscribeUrl}}<!--access end--> end"}},
      {{"id", 3}, {"language", "en-US"}, {"category", "Start"}, {"title", "Hidden"}, {"show", false}, {"body", "x"}},
      {{"id", 4}, {"language", "zh-CN"}, {"category", "入门"}, {"title", "连接"}, {"body", "点击连接"}},
  };
  return scenario;
}

class PortalContentTest : public PortalTest {
 protected:
  PortalContentTest() : PortalTest(knowledgeScenario()) {}
};

TEST_F(PortalContentTest, ArticlesOfALanguageComeGroupedByCategoryInTheirOrder) {
  const auto reply = get("user/knowledge/fetch?language=en-US");
  ASSERT_EQ(reply.status, 200);
  // The order of the categories is that of the first article in each.
  EXPECT_LT(reply.text.find("\"Apps\""), reply.text.find("\"Start\""));
  const json groups = reply.data();
  ASSERT_EQ(groups.size(), 2u);
  ASSERT_EQ(groups.at("Start").size(), 1u);
  EXPECT_EQ(groups.at("Start")[0], (json{{"id", 1}, {"category", "Start"}, {"title", "Connect"},
                                        {"updated_at", groups.at("Start")[0].at("updated_at")}}));
  EXPECT_EQ(get("user/knowledge/fetch?language=en-US&keyword=PRESS").data().at("Start")[0].at("id"), 1);
  EXPECT_EQ(get("user/knowledge/fetch?language=zh-CN").data().at("入门").size(), 1u);
  // Nothing found is a list, not an object.
  for (const std::string target : {"user/knowledge/fetch", "user/knowledge/fetch?language=fr-FR",
                                   "user/knowledge/fetch?language=en-US&keyword=nothing"}) {
    EXPECT_EQ(get(target).data(), json::array()) << target;
  }
}

TEST_F(PortalContentTest, AnArticleFillsInTheSubscriptionAndHidesSubscriberPartsFromOthers) {
  const std::string link = panel().baseUrl() + "/s/ann-token";
  const json article = get("user/knowledge/fetch?id=2").data();
  EXPECT_EQ(article.at("body"), "At Demo Cloud: <!--access start-->" + link + " " + "http%3A%2F%2F127.0.0.1%3A" +
                                    std::to_string(panel().port()) + "%2Fs%2Fann-token<!--access end--> end");
  EXPECT_EQ(article.at("title"), "Import");
  EXPECT_EQ(article.size(), 5u);  // id, category, title, body, updated_at

  const std::string hidden = get("user/knowledge/fetch?id=2", kBob).data().at("body");
  EXPECT_EQ(hidden, "At Demo Cloud: <div class=\"v2board-no-access\">您必须拥有有效的订阅才可以查看该区域的内容</div> end");

  for (const std::string id : {"3", "99"}) {
    const auto missing = get("user/knowledge/fetch?id=" + id);
    EXPECT_EQ(missing.status, 500);
    EXPECT_EQ(missing.message(), "文章不存在");
    EXPECT_EQ(missing.body.at("status"), "fail");
  }
  EXPECT_EQ(get("user/knowledge/fetch?id=abc").message(), "validation.integer");
  EXPECT_EQ(get("user/knowledge/fetch?id=-1").message(), "validation.min.numeric");
}

TEST_F(PortalContentTest, InvitationCodesStatisticsAndCommissionRecords) {
  json scenario = baseScenario();
  scenario["settings"] = {{"invite_gen_limit", 2}, {"invite_commission", 20}};
  scenario["accounts"][0]["user"] = {{"commission_balance", 700}};
  scenario["accounts"][0]["invite_codes"] = {"ANNCODE1", {{"code", "USEDCODE"}, {"status", 1}}};
  scenario["accounts"][0]["commission_pending"] = 120;
  json log = json::array();
  for (int i = 1; i <= 12; ++i) log.push_back({{"order_amount", 1000}, {"get_amount", i == 12 ? 0 : 100}, {"created_at", 1000 + i}});
  scenario["accounts"][0]["commission_log"] = log;
  scenario["accounts"][1]["invited_by"] = "ann@example.com";
  useScenario(scenario);

  json invite = get("user/invite/fetch").data();
  ASSERT_EQ(invite.at("codes").size(), 1u);
  EXPECT_EQ(invite.at("codes")[0].at("code"), "ANNCODE1");
  EXPECT_EQ(invite.at("codes")[0].at("status"), false);
  EXPECT_EQ(invite.at("stat"), (json{1, 1100, 120, 20, 700}));

  ASSERT_EQ(get("user/invite/save").data(), true);
  EXPECT_EQ(get("user/invite/fetch").data().at("codes")[1].at("code").get<std::string>().size(), 8u);
  const auto full = get("user/invite/save");
  EXPECT_EQ(full.status, 400);
  EXPECT_EQ(full.message(), "已达到创建数量上限");

  const auto first = get("user/invite/details?current=1&page_size=5");
  EXPECT_FALSE(first.body.contains("status"));
  EXPECT_EQ(first.body.at("total"), 11);
  ASSERT_EQ(first.data().size(), 10u);  // at least ten a page
  EXPECT_EQ(first.data()[0].at("created_at"), 1011);
  EXPECT_EQ(get("user/invite/details?current=2").data().size(), 1u);
  EXPECT_EQ(get("user/invite/fetch", kBob).data().at("stat"), (json{0, 0, 0, 20, 0}));
}

}  // namespace
