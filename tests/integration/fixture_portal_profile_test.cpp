// The fixture panel's profile endpoints: reminders, password, security
// reset, counters, commission transfer, Telegram and the traffic log.

#include "fixture_portal_support.h"

namespace {

using portal_testing::baseScenario;
using portal_testing::json;
using portal_testing::kAnn;
using portal_testing::kBob;
using portal_testing::PortalTest;

class PortalProfileTest : public PortalTest {};

TEST_F(PortalProfileTest, RemindersChangeOnlyWithZeroOrOne) {
  ASSERT_EQ(post("user/update", {{"remind_expire", 0}}).data(), true);
  EXPECT_EQ(get("user/info").data().at("remind_expire"), false);
  EXPECT_EQ(get("user/info").data().at("remind_traffic"), true);
  ASSERT_EQ(postForm("user/update", {{"remind_traffic", "0"}, {"remind_expire", "1"}}).status, 200);
  EXPECT_EQ(get("user/info").data().at("remind_expire"), true);
  EXPECT_EQ(get("user/info").data().at("remind_traffic"), false);

  const auto wrong = post("user/update", {{"remind_expire", 2}, {"remind_traffic", "yes"}});
  EXPECT_EQ(wrong.status, 422);
  EXPECT_EQ(wrong.body, (json{{"message", "validation.in (and 1 more error)"},
                              {"errors", {{"remind_expire", {"validation.in"}}, {"remind_traffic", {"validation.in"}}}}}));
}

TEST_F(PortalProfileTest, PasswordChangeKeepsThisSessionAndEndsTheOthers) {
  const std::string phone = panel().openSession("ann@example.com");
  ASSERT_EQ(get("user/info", phone).status, 200);
  const struct {
    json body;
    int status;
    const char* message;
  } refusals[] = {
      {{{"new_password", "another-password"}}, 422, "旧密码不能为空"},
      {{{"old_password", "ann-password"}}, 422, "新密码不能为空"},
      {{{"old_password", "ann-password"}, {"new_password", "short"}}, 422, "密码必须大于 8 个字符"},
      {{{"old_password", "wrong-password"}, {"new_password", "another-password"}}, 400, "旧密码有误"},
  };
  for (const auto& item : refusals) {
    SCOPED_TRACE(item.body.dump());
    const auto reply = post("user/changePassword", item.body);
    EXPECT_EQ(reply.status, item.status);
    EXPECT_EQ(reply.message(), item.message);
  }
  ASSERT_EQ(get("user/info", phone).status, 200);  // refusals changed nothing

  ASSERT_EQ(post("user/changePassword", {{"old_password", "ann-password"}, {"new_password", "another-password"}}).data(),
            true);
  EXPECT_EQ(get("user/info", kAnn).status, 200);
  EXPECT_EQ(get("user/info", phone).status, 403);
  EXPECT_EQ(post("passport/auth/login", {{"email", "ann@example.com"}, {"password", "another-password"}}, "").status, 200);
}

TEST_F(PortalProfileTest, SecurityResetGivesANewSubscriptionLinkAndRetiresTheOld) {
  json scenario = baseScenario();
  scenario["accounts"][0]["clash_meta"] = "proxies: []\n";
  useScenario(scenario);
  httplib::Client client("127.0.0.1", panel().port());
  ASSERT_EQ(client.Get("/s/ann-token")->body, "proxies: []\n");

  const json before = get("user/getSubscribe").data();
  const std::string link = get("user/resetSecurity").data();
  EXPECT_EQ(link.rfind(panel().baseUrl() + "/s/", 0), 0u) << link;
  const json after = get("user/getSubscribe").data();
  EXPECT_EQ(after.at("subscribe_url"), link);
  EXPECT_NE(after.at("token"), before.at("token"));
  EXPECT_EQ(link.substr(link.rfind('/') + 1), after.at("token"));
  EXPECT_NE(get("user/info").data().at("uuid"), get("user/info", kBob).data().at("uuid"));
  EXPECT_EQ(after.at("plan_id"), before.at("plan_id"));  // the rest of the record stays

  EXPECT_EQ(client.Get("/s/ann-token")->status, 404);
  EXPECT_EQ(client.Get("/s/" + after.at("token").get<std::string>())->body, "proxies: []\n");
  EXPECT_EQ(post("passport/auth/login", {{"email", "ann@example.com"}, {"password", "ann-password"}}, "")
                .data()
                .at("token"),
            after.at("token"));
}

TEST_F(PortalProfileTest, CommissionMovesIntoTheBalanceInWholeCents) {
  json scenario = baseScenario();
  scenario["accounts"][0]["user"] = {{"balance", 100}, {"commission_balance", 500}};
  useScenario(scenario);
  const struct {
    json amount;
    int status;
    const char* message;
  } refusals[] = {
      {nullptr, 422, "划转金额不能为空"},
      {"", 422, "划转金额不能为空"},
      {0, 422, "划转金额参数有误"},
      {0.5, 422, "划转金额参数有误 (and 1 more error)"},  // not an integer, and below 1
      {"ten", 422, "划转金额参数有误"},  // a text is measured by its length
      {501, 400, "推广佣金余额不足"},
  };
  for (const auto& item : refusals) {
    SCOPED_TRACE(item.amount.dump());
    const auto reply = post("user/transfer", {{"transfer_amount", item.amount}});
    EXPECT_EQ(reply.status, item.status);
    EXPECT_EQ(reply.message(), item.message);
  }
  ASSERT_EQ(post("user/transfer", {{"transfer_amount", "200"}}).data(), true);
  const json info = get("user/info").data();
  EXPECT_EQ(info.at("balance"), 300);
  EXPECT_EQ(info.at("commission_balance"), 300);
}

TEST_F(PortalProfileTest, CountersShowPendingOrdersOpenTicketsAndInvitedUsers) {
  json scenario = baseScenario();
  scenario["plans"] = {{{"id", 1}, {"prices", {{"monthly", 10}}}}};
  scenario["accounts"][0]["orders"] = {{{"plan_id", 1}, {"status", 0}}, {{"plan_id", 1}, {"status", 3}}};
  scenario["accounts"][0]["tickets"] = {{{"subject", "a"}, {"status", 0}}, {{"subject", "b"}, {"status", 1}}};
  scenario["accounts"][1]["invited_by"] = "ann@example.com";
  useScenario(scenario);
  EXPECT_EQ(get("user/getStat").data(), (json{1, 1, 1}));
  EXPECT_EQ(get("user/getStat", kBob).data(), (json{0, 0, 0}));
}

TEST_F(PortalProfileTest, TelegramBotIsKnownOnlyWhenTheScenarioNamesIt) {
  const auto none = get("user/telegram/getBotInfo");
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(none.message().rfind("Telegram 服务错误: ", 0), 0u);
  json scenario = baseScenario();
  scenario["settings"] = {{"telegram_bot_username", "demo_bot"}};
  useScenario(scenario);
  EXPECT_EQ(get("user/telegram/getBotInfo").data(), (json{{"username", "demo_bot"}}));
}

TEST_F(PortalProfileTest, TrafficLogShowsThisMonthNewestFirstWithTheRateAsText) {
  json scenario = baseScenario();
  // Day 40 is always in an earlier month; today is always in this one.
  scenario["accounts"][0]["traffic_log"] = {{{"days_ago", 0}, {"u", 10}, {"d", 20}, {"server_rate", 1.5}},
                                            {{"days_ago", 40}, {"u", 1}, {"d", 2}},
                                            {{"record_at", 4102444800LL}, {"u", 5}, {"d", 6}}};
  useScenario(scenario);
  const json log = get("user/stat/getTrafficLog").data();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].at("record_at"), 4102444800LL);
  EXPECT_EQ(log[1].at("u"), 10);
  EXPECT_EQ(log[1].at("d"), 20);
  EXPECT_EQ(log[1].at("server_rate"), "1.50");
  EXPECT_EQ(log[0].at("server_rate"), "1.00");
  EXPECT_EQ(log[1].at("user_id"), 1);
  EXPECT_EQ(log[1].at("record_at").get<long long>() % 86400, 57600);  // midnight in Shanghai
}

}  // namespace
