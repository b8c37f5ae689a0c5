// The fixture panel's own contract, which the panel-client tests and later
// the account-portal and demo runs rely on.

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <set>

#include "fixtures/panel/fixture_panel_process.h"

namespace {

using fixture_panel::FixturePanelProcess;
using nlohmann::json;

json scenario() {
  return {
      {"accounts",
       {{{"email", "ann@example.com"},
         {"password", "secret"},
         {"auth_data", "Bearer ann"},
         {"token", "ann-token"},
         {"subscribe", {{"plan_id", 3}, {"email", "ann@example.com"}}},
         {"clash_meta", "proxies: []\n"}},
        {{"email", "bob@example.com"}, {"password", "hunter2"}}}},
      {"routes", {{"GET /oss/api.json", {{"json", {{"api", {"{{base_url}}"}}, {"path", "/api/v1"}}}}}}},
  };
}

class FixturePanelTest : public testing::Test {
 protected:
  FixturePanelProcess panel{scenario()};
  httplib::Client client{"127.0.0.1", panel.port()};

  httplib::Result login(const std::string& email, const std::string& password) {
    return client.Post("/api/v1/passport/auth/login", json{{"email", email}, {"password", password}}.dump(),
                       "application/json");
  }
};

TEST_F(FixturePanelTest, SignInHandsOutTheAccountsCredentialInTheEnvelope) {
  auto answer = login("ann@example.com", "secret");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(json::parse(answer->body),
            (json{{"status", "success"}, {"message", "操作成功"}, {"error", nullptr},
                  {"data", {{"auth_data", "Bearer ann"}, {"token", "ann-token"}, {"is_admin", false}}}}));

  answer = login("ann@example.com", "wrong");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_EQ(json::parse(answer->body).at("message"), "邮箱或密码错误");
}

TEST_F(FixturePanelTest, SubscriptionAndConfigurationNeedTheAuthorizationValue) {
  EXPECT_EQ(client.Get("/api/v1/user/getSubscribe")->status, 403);
  const httplib::Headers ann = {{"Authorization", "Bearer ann"}};
  auto answer = client.Get("/api/v1/user/getSubscribe", ann);
  EXPECT_EQ(json::parse(answer->body).at("data"), (json{{"plan_id", 3}, {"email", "ann@example.com"}}));
  EXPECT_EQ(client.Get("/api/v1/node-info/meta", ann)->body, "proxies: []\n");
  // An account without a configuration has no valid subscription.
  const httplib::Headers bob = {{"Authorization", "Bearer fixture-auth-2"}};
  EXPECT_EQ(client.Get("/api/v1/node-info/meta", bob)->status, 403);
  EXPECT_EQ(client.Get("/api/v1/node-info/sing-box", bob)->status, 403);
}

TEST_F(FixturePanelTest, RoutesFillInTheirOwnBaseUrl) {
  auto answer = client.Get("/oss/api.json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(json::parse(answer->body).at("api").at(0), panel.baseUrl());
}

TEST_F(FixturePanelTest, RecordsRequestsWithHeadersAndBodies) {
  client.Get("/api/v1/user/getSubscribe", httplib::Headers{{"Authorization", "Bearer ann"}, {"X-Probe", "1"}});
  login("bob@example.com", "hunter2");
  const auto requests = panel.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer ann");
  EXPECT_EQ(requests[0].header("X-Probe"), "1");
  EXPECT_EQ(requests[1].path, "/api/v1/passport/auth/login");
  EXPECT_EQ(json::parse(requests[1].body).at("password"), "hunter2");

  panel.clearRequests();
  EXPECT_TRUE(panel.requests().empty());
}

TEST_F(FixturePanelTest, OverridesChangeOnlyWhatTheyNameAndOnlyAsOftenAsAsked) {
  json changed = scenario();
  changed["overrides"] = {{"POST /api/v1/passport/auth/login", {{"status", 502}, {"body", "<html>bad gateway</html>"}, {"times", 1}}},
                          {"GET /api/v1/node-info/meta", {{"headers", {{"X-Extra", "yes"}, {"X-Twice", {"1", "2"}}}}}}};
  panel.setScenario(changed);

  auto answer = login("ann@example.com", "secret");
  EXPECT_EQ(answer->status, 502);
  EXPECT_EQ(answer->body, "<html>bad gateway</html>");
  EXPECT_EQ(login("ann@example.com", "secret")->status, 200);

  answer = client.Get("/api/v1/node-info/meta", httplib::Headers{{"Authorization", "Bearer ann"}});
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "proxies: []\n");
  EXPECT_EQ(answer->get_header_value("X-Extra"), "yes");
  EXPECT_EQ(answer->get_header_value_count("X-Twice"), 2u);
}

TEST_F(FixturePanelTest, EncodesBodiesAsTheOverrideSays) {
  const std::string yaml = "proxies:\n  - {name: HK-1, type: ss}\n";
  for (const std::string coding : {"gzip", "br", "deflate"}) {
    SCOPED_TRACE(coding);
    panel.setScenario({{"routes", {{"GET /config", {{"body", yaml}, {"content_encoding", coding}}}}}});
    httplib::Client raw("127.0.0.1", panel.port());
    raw.set_decompress(false);
    auto encoded = raw.Get("/config");
    EXPECT_EQ(encoded->get_header_value("Content-Encoding"), coding);
    EXPECT_NE(encoded->body, yaml);
    auto decoded = client.Get("/config", httplib::Headers{{"Accept-Encoding", "gzip, deflate, br"}});
    EXPECT_EQ(decoded->body, yaml);
  }
}

TEST_F(FixturePanelTest, DropsTheConnectionInTheMiddleOfTheBody) {
  panel.setScenario({{"routes", {{"GET /cut", {{"body", std::string(10000, 'x')}, {"drop", "mid_body"}}}}}});
  auto answer = client.Get("/cut");
  EXPECT_FALSE(answer);
}

TEST_F(FixturePanelTest, RefusesAMalformedScenarioAndKeepsTheOldOne) {
  EXPECT_THROW(panel.setScenario({{"routes", {{"GET /x", {{"drop", "sometimes"}}}}}}), std::runtime_error);
  EXPECT_EQ(login("ann@example.com", "secret")->status, 200);
}

}  // namespace

namespace {

TEST(FixturePanelExampleTest, TheExampleScenarioServesItsAccounts) {
  std::ifstream file(std::string(KORVATH_SOURCE_DIR) + "/tests/fixtures/panel/scenarios/example.json");
  FixturePanelProcess panel(json::parse(file));
  httplib::Client client("127.0.0.1", panel.port());
  const auto oss = client.Get("/oss/api.json");
  ASSERT_TRUE(oss);
  EXPECT_EQ(json::parse(oss->body).at("api").at(0), panel.baseUrl());
  const auto login = client.Post("/api/v1/passport/auth/login",
                                 R"({"email":"demo@korvath.example","password":"demo-password"})", "application/json");
  ASSERT_TRUE(login);
  EXPECT_EQ(json::parse(login->body).at("data").at("auth_data"), "Bearer demo-auth-data");
  const auto unsubscribed = client.Get("/api/v1/node-info/meta", httplib::Headers{{"Authorization", "Bearer fixture-auth-2"}});
  EXPECT_EQ(unsubscribed->status, 403);
}

}  // namespace

namespace {

// The portal demo scenario carries what the interface's tests and the demo rely on.
TEST(FixturePanelPortalScenarioTest, ThePortalScenarioHasARichDemoAccount) {
  std::ifstream file(std::string(KORVATH_SOURCE_DIR) + "/tests/fixtures/panel/scenarios/portal.json");
  FixturePanelProcess panel(json::parse(file));
  httplib::Client client("127.0.0.1", panel.port());
  const auto login = client.Post("/api/v1/passport/auth/login",
                                 R"({"email":"demo@korvath.example","password":"demo-password"})", "application/json");
  ASSERT_TRUE(login);
  const httplib::Headers demo = {{"Authorization", json::parse(login->body).at("data").at("auth_data")}};
  const auto data = [&](const std::string& target) {
    const auto answer = client.Get("/api/v1/" + target, demo);
    EXPECT_TRUE(answer && answer->status == 200) << target;
    return json::parse(answer->body).at("data");
  };

  EXPECT_GE(data("user/plan/fetch").size(), 3u);
  EXPECT_GE(data("user/notice/fetch").size(), 3u);
  // A QR code and a page to open, one method each.
  const auto order = client.Post("/api/v1/user/order/save", demo, R"({"plan_id":1,"period":"month_price"})",
                                 "application/json");
  ASSERT_TRUE(order && order->status == 200);
  const std::string tradeNo = json::parse(order->body).at("data");
  std::set<int> checkoutTypes;
  for (const json& method : data("user/order/getPaymentMethod")) {
    const json checkout = {{"trade_no", tradeNo}, {"method", method.at("id")}};
    const auto answer = client.Post("/api/v1/user/order/checkout", demo, checkout.dump(), "application/json");
    checkoutTypes.insert(json::parse(answer->body).at("type").get<int>());
  }
  EXPECT_EQ(checkoutTypes, (std::set<int>{0, 1}));
  const auto nodes = data("user/server/fetch");
  const std::string clash = client.Get("/api/v1/node-info/meta", demo)->body;
  ASSERT_GE(nodes.size(), 3u);
  for (const json& node : nodes) EXPECT_NE(clash.find("name: " + node.at("name").get<std::string>() + ","), std::string::npos);

  bool unsafe = false;
  for (const std::string language : {"zh-CN", "en-US"}) {
    const json groups = data("user/knowledge/fetch?language=" + language);
    ASSERT_FALSE(groups.empty()) << language;
    for (const auto& [category, articles] : groups.items()) {
      for (const json& article : articles) {
        const std::string body = data("user/knowledge/fetch?id=" + article.at("id").dump()).at("body");
        unsafe = unsafe || (body.find("<script>") != std::string::npos && body.find("onerror=") != std::string::npos &&
                            body.find("href=\"javascript:") != std::string::npos);
      }
    }
  }
  EXPECT_TRUE(unsafe) << "no article to test sanitising with";

  EXPECT_FALSE(data("user/invite/fetch").at("codes").empty());
  EXPECT_EQ(client.Post("/api/v1/user/coupon/check", demo, R"({"code":"WELCOME10","plan_id":1})", "application/json")->status,
            200);
}

}  // namespace
