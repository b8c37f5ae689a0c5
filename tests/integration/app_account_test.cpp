#include <gtest/gtest.h>

#include "app_account_support.h"
#include "config/envelope.h"
#include "support/loopback_http_server.h"

namespace app_testing {
namespace {

using fixture_panel::FixturePanelProcess;
using testing_support::RefusingPort;

class AccountOperations : public AppTest {
 protected:
  FixturePanelProcess panel_{annScenario()};
  void SetUp() override { useMirrors({mirrorOf(panel_)}); }

  void overrideAnswers(const nlohmann::json& overrides) {
    auto scenario = annScenario();
    scenario["overrides"] = overrides;
    panel_.setScenario(scenario);
  }
  size_t panelRequests(const std::string& path) const { return panel_.requestsTo(path).size(); }
};

TEST_F(AccountOperations, LoginFetchesPackageAndReturnsCredentials) {
  auto response = app_->Login({.Email = kEmail, .Password = kPassword});
  ASSERT_TRUE(response.Success) << response.Message;
  EXPECT_EQ(response.Message, "登录成功");
  EXPECT_EQ(response.AuthData, "Bearer ann-auth");
  EXPECT_EQ(response.Token, "ann-token");
  ASSERT_TRUE(response.Data);
  EXPECT_EQ(response.Data->PackageName, "Basic");
  ASSERT_EQ(response.Data->Nodes.size(), 3u);
  EXPECT_EQ(response.Data->Nodes[0].Name, "HK 香港 01");
  auto json = client::toJson(response);
  EXPECT_FALSE(json.contains("is_admin")) << "left out when false";

  auto nodes = app_->GetNodes({});
  ASSERT_TRUE(nodes.Success);
  EXPECT_EQ(nodes.Data->Nodes.size(), 3u);
  EXPECT_EQ(panelRequests("/api/v1/node-info/meta"), 1u) << "the package is cached";
}

TEST_F(AccountOperations, EmptyPasswordNeedsMatchingSavedLogin) {
  auto refused = app_->Login({.Email = kEmail});
  EXPECT_FALSE(refused.Success);
  EXPECT_EQ(refused.Message, "密码不能为空");
  EXPECT_EQ(panel_.requests().size(), 0u) << "nothing is sent";

  ASSERT_TRUE(app_->Login({.Email = kEmail, .Password = kPassword, .RememberMe = true}).Success);
  EXPECT_EQ(app_->Login({.Email = "other@example.com"}).Message, "密码不能为空");

  auto again = app_->Login({.Email = kEmail, .RememberMe = true});
  ASSERT_TRUE(again.Success) << again.Message;
  auto saved = app_->configMgr().LoadUserConfig().value();
  EXPECT_EQ(saved.Password, kPassword) << "the saved password is kept for the next automatic sign-in";
  EXPECT_TRUE(saved.AutoConnect);
  EXPECT_EQ(saved.ProxyMode, "RULE");
}

// The page signs in by itself at every start: the user's other choices survive it.
TEST_F(AccountOperations, RememberedSignInKeepsTheOtherSavedChoices) {
  ASSERT_TRUE(app_->configMgr().SaveUserConfig({.Email = "old@example.com", .Password = "old", .LastNode = "US_01",
                                                .ProxyMode = "GLOBAL", .TUNEnabled = true, .RuleRenew = 7,
                                                .AllowLAN = true}));
  ASSERT_TRUE(app_->Login({.Email = kEmail, .Password = kPassword, .RememberMe = true}).Success);
  EXPECT_EQ(app_->configMgr().LoadUserConfig().value(),
            (config::UserConfig{.Email = kEmail, .Password = kPassword, .RememberMe = true, .AutoConnect = true,
                                .LastNode = "US_01", .ProxyMode = "RULE", .TUNEnabled = true, .RuleRenew = 7,
                                .AllowLAN = true}));
}

TEST_F(AccountOperations, LoginWithoutRememberMeForgetsSavedCredentials) {
  ASSERT_TRUE(app_->Login({.Email = kEmail, .Password = kPassword, .RememberMe = true}).Success);
  auto saved = app_->configMgr().LoadUserConfig().value();
  saved.LastNode = "US_01";
  ASSERT_TRUE(app_->configMgr().SaveUserConfig(saved));
  ASSERT_TRUE(app_->Login({.Email = kEmail, .Password = kPassword}).Success);
  auto after = app_->configMgr().LoadUserConfig().value();
  EXPECT_EQ(after.Email, "");
  EXPECT_EQ(after.Password, "");
  EXPECT_FALSE(after.RememberMe);
  EXPECT_EQ(after.LastNode, "US_01") << "other fields stay";
}

TEST_F(AccountOperations, FailureMessagesFollowTheLastError) {
  struct Case {
    nlohmann::json overrides;
    std::string message;
  };
  const std::string login = "POST /api/v1/passport/auth/login";
  const std::string subscribe = "GET /api/v1/user/getSubscribe";
  const Case cases[] = {
      {{{login, {{"status", 401}, {"json", {{"status", "fail"}, {"message", "账号已封禁"}}}}}}, "账号已封禁"},
      {{{login, {{"status", 502}, {"body", "<html>bad gateway</html>"}}}}, "HTTP 502, <html>bad gateway</html>"},
      {{{login, {{"status", 200}, {"json", {{"status", "fail"}, {"message", "密码错误次数过多"}}}}}},
       "密码错误次数过多"},
      {{{subscribe, {{"status", 401}, {"body", "expired"}}}}, "邮箱或密码错误"},
      {{{subscribe, {{"status", 429}, {"body", "slow down"}}}}, "请求过于频繁，请稍后再试"},
      {{{subscribe, {{"status", 404}, {"body", ""}}}}, "服务不可用，请检查网络连接"},
      {{{subscribe, {{"status", 400}, {"body", ""}}}}, "邮箱或密码错误"},
      {{{subscribe, {{"status", 200}, {"json", {{"status", "fail"}, {"message", "密码错误次数过多"}}}}}},
       "密码错误次数过多，请 60 分钟后再试"},
      {{{subscribe, {{"status", 500}, {"body", "boom"}}}}, "载入配置文件失败，请重试或检查网络。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.overrides.dump());
    overrideAnswers(c.overrides);
    auto response = app_->Login({.Email = kEmail, .Password = kPassword});
    EXPECT_FALSE(response.Success);
    EXPECT_EQ(response.Message, c.message);
  }
}

TEST_F(AccountOperations, UnreachableApiListGivesConfigLoadError) {
  RefusingPort nothing;
  useMirrors({nothing.url("/oss/api.json")});
  EXPECT_EQ(app_->Login({.Email = kEmail, .Password = kPassword}).Message, "ERR_CONFIG_LOAD_FAILED");
  auto nodes = app_->GetNodes({.Token = "abc"});
  EXPECT_FALSE(nodes.Success);
  EXPECT_EQ(nodes.Message, "加载 OSS 配置失败: 无法从任何 OSS URL 加载配置");
}

TEST_F(AccountOperations, NoSubscriptionStillSignsIn) {
  auto scenario = annScenario();
  scenario["accounts"][0].erase("clash_meta");
  panel_.setScenario(scenario);
  auto response = app_->Login({.Email = kEmail, .Password = kPassword});
  EXPECT_TRUE(response.Success);
  EXPECT_EQ(response.Message, "登录成功");
  EXPECT_FALSE(response.Data);
  EXPECT_FALSE(client::toJson(response).contains("data"));
  auto nodes = app_->GetNodes({});
  EXPECT_FALSE(nodes.Success);
  EXPECT_EQ(nodes.ErrorCode, "NO_SUBSCRIPTION");
  EXPECT_EQ(nodes.Message, "用户没有有效订阅");
}

TEST_F(AccountOperations, GetNodesSignsInFromTokenOrSavedLogin) {
  auto noAuth = app_->GetNodes({});
  EXPECT_EQ(noAuth.ErrorCode, "AUTH_REQUIRED");
  EXPECT_EQ(noAuth.Message, "请先登录（未找到认证信息）");

  auto withToken = app_->GetNodes({.Token = "ann-auth"});
  ASSERT_TRUE(withToken.Success) << withToken.Message;
  EXPECT_EQ(panel_.requestsTo("/api/v1/user/getSubscribe").back().header("Authorization"), "Bearer ann-auth");
  EXPECT_EQ(panelRequests("/api/v1/passport/auth/login"), 0u) << "a token needs no sign-in";

  auto ignored = app_->GetNodes({.Token = "something-else", .ForceRefresh = true});
  ASSERT_TRUE(ignored.Success);
  EXPECT_EQ(panel_.requestsTo("/api/v1/user/getSubscribe").back().header("Authorization"), "Bearer ann-auth")
      << "an existing panel client wins over a new token";
  EXPECT_EQ(panelRequests("/api/v1/node-info/meta"), 2u) << "forced refresh fetches again";

  app_->Logout();
  ASSERT_TRUE(app_->configMgr().SaveUserConfig({.Email = kEmail, .Password = kPassword}));
  auto fromSaved = app_->GetNodes({});
  ASSERT_TRUE(fromSaved.Success) << fromSaved.Message;
  EXPECT_EQ(panelRequests("/api/v1/passport/auth/login"), 1u);
}

TEST_F(AccountOperations, FailedLoginLeavesUnsignedClientForGetNodes) {
  overrideAnswers({{"POST /api/v1/passport/auth/login", {{"status", 400}, {"json", {{"message", "邮箱或密码错误"}}}}}});
  EXPECT_EQ(app_->Login({.Email = kEmail, .Password = "wrong"}).Message, "邮箱或密码错误");
  auto nodes = app_->GetNodes({});
  EXPECT_FALSE(nodes.Success);
  EXPECT_EQ(nodes.Message, "获取订阅信息失败: 请先登录");
}

TEST_F(AccountOperations, LogoutClearsStateAndSavedLogin) {
  ASSERT_TRUE(app_->Login({.Email = kEmail, .Password = kPassword, .RememberMe = true}).Success);
  auto result = app_->Logout();
  EXPECT_EQ(result, (nlohmann::json{{"success", true}, {"message", "已退出登录"}}));
  EXPECT_EQ(app_->configMgr().LoadUserConfig().value().Email, "");
  auto config = app_->GetUserConfig();
  EXPECT_FALSE(config.contains("package_name"));
  EXPECT_EQ(app_->GetNodes({}).ErrorCode, "AUTH_REQUIRED");
}

TEST_F(AccountOperations, UserConfigShowsPasswordOnlyWhenRemembered) {
  EXPECT_EQ(app_->GetUserConfig()["proxy_mode"], "RULE");
  ASSERT_TRUE(app_->configMgr().SaveUserConfig({.Email = kEmail, .Password = "pw", .RememberMe = false}));
  auto forgotten = app_->GetUserConfig();
  EXPECT_FALSE(forgotten.contains("password"));
  EXPECT_EQ(forgotten["email"], kEmail);
  ASSERT_TRUE(app_->Login({.Email = kEmail, .Password = kPassword, .RememberMe = true}).Success);
  auto remembered = app_->GetUserConfig();
  EXPECT_EQ(remembered["password"], kPassword);
  EXPECT_EQ(remembered["package_name"], "Basic");
  EXPECT_TRUE(remembered["next_due_date"].is_null());
  EXPECT_EQ(remembered["nodes"].size(), 3u);
}

// Three base URLs: refused, a panel that refuses the login with a message,
// then a working one.
TEST_F(AccountOperations, TriesEveryBaseUrlInOrder) {
  RefusingPort refused;
  FixturePanelProcess rejecting(annScenario());
  auto rejectingScenario = annScenario();
  rejectingScenario["overrides"] = {
      {"POST /api/v1/passport/auth/login", {{"status", 200}, {"json", {{"status", "fail"}, {"message", "维护中"}}}}}};
  rejecting.setScenario(rejectingScenario);
  panel_.setScenario(annScenario({refused.url(""), rejecting.baseUrl(), "{{base_url}}"}));

  auto response = app_->Login({.Email = kEmail, .Password = kPassword});
  ASSERT_TRUE(response.Success) << response.Message;
  EXPECT_EQ(rejecting.requestsTo("/api/v1/passport/auth/login").size(), 1u);
  EXPECT_EQ(panelRequests("/api/v1/passport/auth/login"), 1u);

  panel_.setScenario(annScenario({refused.url(""), rejecting.baseUrl()}));
  EXPECT_EQ(app_->Login({.Email = kEmail, .Password = kPassword}).Message, "维护中")
      << "the message comes from the last URL tried";
}

}  // namespace
}  // namespace app_testing
