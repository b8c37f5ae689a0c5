// The fixture panel's portal basics: the guest settings, the signed-in
// user's record, nodes, notices, and the framework's own error answers.

#include "fixture_portal_support.h"

namespace {

using portal_testing::baseScenario;
using portal_testing::json;
using portal_testing::kAnn;
using portal_testing::kBob;
using portal_testing::PortalTest;

class PortalAccountTest : public PortalTest {};

TEST_F(PortalAccountTest, GuestConfigurationFollowsTheScenarioSettings) {
  const json defaults = get("guest/comm/config", "").data();
  EXPECT_EQ(defaults.at("is_captcha"), 0);
  EXPECT_EQ(defaults.at("email_whitelist_suffix"), 0);
  EXPECT_EQ(defaults.at("is_recaptcha"), 0);
  EXPECT_FALSE(defaults.contains("app_name"));

  json scenario = baseScenario();
  scenario["settings"] = {{"is_captcha", 1},       {"captcha_type", "turnstile"},
                          {"turnstile_site_key", "0x4AAA"}, {"is_email_verify", true},
                          {"is_invite_force", 1},  {"email_whitelist_suffix", "example.com,example.org"},
                          {"tos_url", "https://tos.example"}, {"app_url", "https://panel.example"},
                          {"app_description", "Fast"},        {"logo", "https://panel.example/logo.png"}};
  useScenario(scenario);
  const json config = get("guest/comm/config", "").data();
  EXPECT_EQ(config.at("is_captcha"), 1);
  EXPECT_EQ(config.at("is_recaptcha"), 1);
  EXPECT_EQ(config.at("captcha_type"), "turnstile");
  EXPECT_EQ(config.at("turnstile_site_key"), "0x4AAA");
  EXPECT_EQ(config.at("is_email_verify"), 1);
  EXPECT_EQ(config.at("is_invite_force"), 1);
  EXPECT_EQ(config.at("email_whitelist_suffix"), (json{"example.com", "example.org"}));
  EXPECT_EQ(config.at("tos_url"), "https://tos.example");
  EXPECT_EQ(config.at("app_url"), "https://panel.example");
  EXPECT_EQ(config.at("logo"), "https://panel.example/logo.png");
}

TEST_F(PortalAccountTest, UserEndpointsRefuseUnknownSessionsBeforeLookingAtTheRequest) {
  // A non-numeric page would fail the notice list; the session check comes first.
  for (const std::string target : {"user/info", "user/checkLogin", "user/server/fetch", "user/comm/config",
                                   "user/notice/fetch?current=abc", "user/getSubscribe"}) {
    for (const std::string authorization : {"", "Bearer nobody", "ann"}) {
      SCOPED_TRACE(target + " with \"" + authorization + "\"");
      const auto reply = get(target, authorization);
      EXPECT_EQ(reply.status, 403);
      EXPECT_EQ(reply.body, (json{{"status", "fail"}, {"message", "未登录或登陆已过期"}, {"data", nullptr},
                                  {"error", nullptr}}));
    }
  }
  // The panel also takes the session from an auth_data parameter.
  EXPECT_EQ(get("user/checkLogin?auth_data=Bearer%20ann", "").status, 200);
}

TEST_F(PortalAccountTest, UserRecordCombinesTheSubscriptionWithTheAccountsOwnFields) {
  json scenario = baseScenario();
  scenario["accounts"][0]["is_admin"] = true;
  scenario["accounts"][0]["user"] = {{"balance", 1250}, {"commission_balance", 300}, {"remind_traffic", false},
                                     {"uuid", "ann-uuid"}, {"discount", 10}};
  useScenario(scenario);

  const json info = get("user/info").data();
  EXPECT_EQ(info.at("email"), "ann@example.com");
  EXPECT_EQ(info.at("transfer_enable"), 107374182400LL);
  EXPECT_EQ(info.at("expired_at"), 4102444800LL);
  EXPECT_EQ(info.at("plan_id"), 1);
  EXPECT_EQ(info.at("balance"), 1250);
  EXPECT_EQ(info.at("commission_balance"), 300);
  EXPECT_EQ(info.at("remind_expire"), true);
  EXPECT_EQ(info.at("remind_traffic"), false);
  EXPECT_EQ(info.at("banned"), false);
  EXPECT_EQ(info.at("uuid"), "ann-uuid");
  EXPECT_EQ(info.at("discount"), 10);
  // md5("ann@example.com")
  EXPECT_EQ(info.at("avatar_url"),
            "https://cdn.v2ex.com/gravatar/257c57037d384ae37ea27a07e8a01665?s=64&d=identicon");

  EXPECT_EQ(get("user/checkLogin").data(), (json{{"is_login", true}, {"is_admin", true}}));
  EXPECT_EQ(get("user/checkLogin", kBob).data(), (json{{"is_login", true}}));
  const json bob = get("user/info", kBob).data();
  EXPECT_EQ(bob.at("plan_id"), nullptr);
  EXPECT_EQ(bob.at("transfer_enable"), 0);
}

TEST_F(PortalAccountTest, CommonConfigurationHasTheCurrencyAndTelegramLinks) {
  json scenario = baseScenario();
  scenario["settings"] = {{"currency", "USD"}, {"currency_symbol", "$"}, {"is_telegram", 1},
                          {"telegram_discuss_link", "https://t.me/demo"}};
  useScenario(scenario);
  const json config = get("user/comm/config").data();
  EXPECT_EQ(config.at("currency"), "USD");
  EXPECT_EQ(config.at("currency_symbol"), "$");
  EXPECT_EQ(config.at("is_telegram"), 1);
  EXPECT_EQ(config.at("telegram_discuss_link"), "https://t.me/demo");
  EXPECT_EQ(config.at("withdraw_methods"), (json{"支付宝", "USDT", "Paypal"}));
}

json serverScenario() {
  json scenario = baseScenario();
  scenario["servers"] = {{{"name", "HK 01"}, {"type", "shadowsocks"}, {"rate", 1}, {"tags", {"fast"}}},
                         {{"name", "JP 01"}, {"type", "vmess"}, {"rate", "1.5"}, {"is_online", 0}}};
  json expired = {{"email", "old@example.com"}, {"auth_data", "Bearer old"},
                  {"subscribe", {{"plan_id", 1}, {"transfer_enable", 1}, {"expired_at", 1000}}}};
  json banned = {{"email", "banned@example.com"}, {"auth_data", "Bearer banned"},
                 {"subscribe", {{"plan_id", 1}, {"transfer_enable", 1}, {"expired_at", nullptr}}},
                 {"user", {{"banned", true}}}};
  json forever = {{"email", "forever@example.com"}, {"auth_data", "Bearer forever"},
                  {"subscribe", {{"plan_id", 1}, {"transfer_enable", 1}, {"expired_at", nullptr}}}};
  scenario["accounts"].insert(scenario["accounts"].end(), {expired, banned, forever});
  return scenario;
}

TEST_F(PortalAccountTest, NodesAreListedOnlyForAUsableSubscription) {
  useScenario(serverScenario());
  const struct {
    const char* authorization;
    std::size_t nodes;
  } cases[] = {{kAnn, 2}, {"Bearer forever", 2}, {kBob, 0}, {"Bearer old", 0}, {"Bearer banned", 0}};
  for (const auto& item : cases) {
    SCOPED_TRACE(item.authorization);
    const auto reply = get("user/server/fetch", item.authorization);
    ASSERT_EQ(reply.status, 200);
    ASSERT_FALSE(reply.body.contains("status"));  // no envelope
    EXPECT_EQ(reply.data().size(), item.nodes);
  }
  const json nodes = get("user/server/fetch").data();
  EXPECT_EQ(nodes[0].at("name"), "HK 01");
  EXPECT_EQ(nodes[0].at("id"), 1);
  EXPECT_TRUE(nodes[0].at("rate").is_number_float());
  EXPECT_EQ(nodes[1].at("rate"), 1.5);
  EXPECT_EQ(nodes[0].at("tags"), json{"fast"});
  EXPECT_EQ(nodes[1].at("is_online"), 0);
  for (const char* key : {"version", "cache_key", "last_check_at", "type"}) EXPECT_TRUE(nodes[0].contains(key)) << key;
}

TEST_F(PortalAccountTest, UnchangedNodeListsCostA304) {
  useScenario(serverScenario());
  const auto first = get("user/server/fetch");
  const std::string etag = first.header("ETag");
  ASSERT_EQ(etag.size(), 42u);  // a quoted SHA-1
  const auto again = get("user/server/fetch", kAnn, {{"If-None-Match", etag}});
  EXPECT_EQ(again.status, 304);
  EXPECT_TRUE(again.text.empty());
  // Another account's (empty) list has another tag.
  const auto empty = get("user/server/fetch", kBob, {{"If-None-Match", etag}});
  EXPECT_EQ(empty.status, 200);
  EXPECT_NE(empty.header("ETag"), etag);
}

json noticeScenario() {
  json scenario = baseScenario();
  json notices = json::array();
  for (int id = 1; id <= 7; ++id) {
    notices.push_back({{"title", "Notice " + std::to_string(id)}, {"content", "<p>text</p>"}, {"show", id != 4}});
  }
  notices[6]["sort"] = 1;  // notices without a sort come first
  scenario["notices"] = notices;
  return scenario;
}

TEST_F(PortalAccountTest, NoticesComeFiveAPageWithoutTheEnvelope) {
  useScenario(noticeScenario());
  const auto first = get("user/notice/fetch?page_size=50");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.body.at("total"), 6);
  std::vector<std::string> titles;
  for (const json& notice : first.data()) titles.push_back(notice.at("title"));
  // Unsorted first, newest first; then by sort.
  EXPECT_EQ(titles, (std::vector<std::string>{"Notice 6", "Notice 5", "Notice 3", "Notice 2", "Notice 1"}));
  const auto second = get("user/notice/fetch?current=2");
  ASSERT_EQ(second.data().size(), 1u);
  EXPECT_EQ(second.data()[0].at("title"), "Notice 7");
  for (const char* key : {"id", "sort", "title", "content", "show", "img_url", "tags", "created_at", "updated_at"}) {
    EXPECT_TRUE(second.data()[0].contains(key)) << key;
  }
  EXPECT_EQ(get("user/notice/fetch?current=0").data(), first.data());
  EXPECT_TRUE(get("user/notice/fetch?current=3").data().empty());
}

TEST_F(PortalAccountTest, AnErrorInsideThePanelIsAPrettyPrintedExceptionInTheRequestsLanguage) {
  const struct {
    const char* language;
    const char* message;
  } cases[] = {{"", "遇到了些问题，我们正在进行处理"},
               {"en-US", "Uh-oh, we've had some problems, we're working on it"},
               {"ja-JP", "Uh-oh, we've had some problems, we're working on it."}};
  for (const auto& item : cases) {
    SCOPED_TRACE(item.language);
    httplib::Headers headers;
    if (*item.language) headers.emplace("Content-Language", item.language);
    const auto reply = get("user/notice/fetch?current=abc", kAnn, headers);
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, (json{{"message", item.message}}));
    EXPECT_EQ(reply.text.substr(0, 6), "{\n    ");
  }
}

TEST_F(PortalAccountTest, WrongMethodsAndUnknownPathsGetTheFrameworksAnswers) {
  const httplib::Headers json_accept = {{"Accept", "application/json"}};
  auto reply = post("user/info", json::object(), kAnn, json_accept);
  EXPECT_EQ(reply.status, 405);
  EXPECT_EQ(reply.header("Allow"), "GET, HEAD");
  EXPECT_EQ(reply.message(),
            "The POST method is not supported for route api/v1/user/info. Supported methods: GET, HEAD.");
  reply = get("passport/auth/login", "", json_accept);
  EXPECT_EQ(reply.status, 405);
  EXPECT_EQ(reply.header("Allow"), "POST");

  reply = get("user/nothing", kAnn, json_accept);
  EXPECT_EQ(reply.status, 404);
  EXPECT_EQ(reply.message(), "The route api/v1/user/nothing could not be found.");

  // A browser's Accept gets pages instead.
  for (const auto& html : {post("user/info", json::object(), kAnn, {{"Accept", "text/html"}}),
                           get("user/nothing", kAnn, {{"Accept", "text/html"}})}) {
    EXPECT_TRUE(html.body.is_null());
    EXPECT_NE(html.header("Content-Type").find("text/html"), std::string::npos);
  }
}

TEST_F(PortalAccountTest, EveryApiAnswerAllowsAnyOriginAndPreflightsEchoTheRequest) {
  EXPECT_EQ(get("user/info").header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(get("user/info", "").header("Access-Control-Allow-Origin"), "*");
  httplib::Client client("127.0.0.1", panel().port());
  httplib::Request preflight;
  preflight.method = "OPTIONS";
  preflight.path = "/api/v1/user/info";
  preflight.headers = {{"Access-Control-Request-Method", "GET"},
                       {"Access-Control-Request-Headers", "authorization,content-language"},
                       {"Origin", "http://page.example"}};
  const auto result = client.send(preflight);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 204);
  EXPECT_EQ(result->get_header_value("Access-Control-Allow-Methods"), "GET");
  EXPECT_EQ(result->get_header_value("Access-Control-Allow-Headers"), "authorization,content-language");
  EXPECT_EQ(result->get_header_value("Access-Control-Allow-Origin"), "*");
}

TEST_F(PortalAccountTest, SignInTextsFollowContentLanguage) {
  const json wrong = {{"email", "ann@example.com"}, {"password", "nope"}};
  EXPECT_EQ(post("passport/auth/login", wrong, "").message(), "邮箱或密码错误");
  EXPECT_EQ(post("passport/auth/login", wrong, "", {{"Content-Language", "en-US"}}).message(),
            "Incorrect email or password");
}

}  // namespace

namespace {

TEST_F(PortalAccountTest, AMalformedPortalPartIsRefusedAndTheOldScenarioKept) {
  json scenario = baseScenario();
  const json broken_parts = {{"plans", "none"}, {"servers", {{{"name", "x"}, {"rate", "fast"}}}}, {"coupons", {{{"value", 1}}}}};
  for (const auto& [key, value] : broken_parts.items()) {
    SCOPED_TRACE(key);
    json broken = scenario;
    broken[key] = value;
    EXPECT_THROW(useScenario(broken), std::runtime_error);
  }
  json order = scenario;
  order["accounts"][0]["orders"] = {{{"period", "month_price"}}};  // no plan
  EXPECT_THROW(useScenario(order), std::runtime_error);
  EXPECT_EQ(get("user/info").data().at("email"), "ann@example.com");
}

}  // namespace
