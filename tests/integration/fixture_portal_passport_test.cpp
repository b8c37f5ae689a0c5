// The fixture panel's sign-up, e-mail codes, password reset and the
// sign-in rules added to the existing sign-in.

#include "fixture_portal_support.h"

namespace {

using portal_testing::baseScenario;
using portal_testing::json;
using portal_testing::kAnn;
using portal_testing::PortalTest;
using portal_testing::Reply;

json withSettings(const json& settings) {
  json scenario = baseScenario();
  scenario["settings"] = settings;
  return scenario;
}

class PortalPassportTest : public PortalTest {
 protected:
  Reply sendCode(const std::string& email, const json& extra = json::object()) {
    json body = extra;
    body["email"] = email;
    return post("passport/comm/sendEmailVerify", body, "");
  }
  Reply signUp(const json& body) { return post("passport/auth/register", body, ""); }
  Reply signIn(const std::string& email, const std::string& password, const json& extra = json::object()) {
    json body = extra;
    body["email"] = email;
    body["password"] = password;
    return post("passport/auth/login", body, "");
  }
};

TEST_F(PortalPassportTest, MailedCodesAreSixDigitsShownToTheControlApiAndResentOnlyAfterAMinute) {
  ASSERT_EQ(sendCode("Carol@Example.com").data(), true);
  const std::string code = panel().mailCode("Carol@Example.com");
  EXPECT_EQ(code.size(), 6u);
  EXPECT_THROW(panel().mailCode("carol@example.com"), std::runtime_error);  // kept as typed

  const auto again = sendCode("Carol@Example.com");
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(again.message(), "验证码已发送，请过一会儿再请求");
  EXPECT_EQ(panel().mailCode("Carol@Example.com"), code);
  EXPECT_EQ(sendCode("dave@example.com").status, 200);  // the wait is per address
}

TEST_F(PortalPassportTest, CodeRequestsAreCheckedInThePanelsOrder) {
  useScenario(withSettings({{"is_captcha", 1}, {"captcha_type", "recaptcha"}, {"captcha_token", "human"},
                            {"email_whitelist_suffix", {"example.com"}}}));
  const struct {
    const char* name;
    json body;
    int status;
    const char* message;
  } cases[] = {
      {"no address", json::object(), 422, "邮箱不能为空"},
      {"not an address", {{"email", "nobody"}}, 422, "邮箱格式不正确"},
      {"non-ASCII address", {{"email", "名字@example.com"}}, 422, "邮箱格式不正确 (and 1 more error)"},
      {"no captcha", {{"email", "new@example.com"}}, 400, "验证码有误"},
      {"wrong captcha", {{"email", "new@example.com"}, {"recaptcha_data", "robot"}}, 400, "验证码有误"},
      {"outside the whitelist", {{"email", "new@other.org"}, {"recaptcha_data", "human"}}, 400, "邮箱后缀不在白名单中"},
      {"in the whitelist", {{"email", "new@example.com"}, {"recaptcha_data", "human"}}, 200, "操作成功"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    const auto reply = post("passport/comm/sendEmailVerify", item.body, "");
    EXPECT_EQ(reply.status, item.status);
    EXPECT_EQ(reply.message(), item.message);
  }
  // A registered address gets its (reset) code whatever the whitelist says.
  json scenario = withSettings({{"email_whitelist_suffix", {"example.org"}}});
  useScenario(scenario);
  EXPECT_EQ(sendCode("ann@example.com").status, 200);
}

TEST_F(PortalPassportTest, SignUpWithAMailedCodeAndAnInvitationCreatesASignedInAccount) {
  json scenario = withSettings({{"is_email_verify", 1}});
  scenario["accounts"][0]["invite_codes"] = {"ANNCODE1"};
  useScenario(scenario);
  ASSERT_EQ(sendCode("erin@example.com").status, 200);
  const auto reply = signUp({{"email", "Erin@Example.com"}, {"password", "erin-password"},
                             {"email_code", panel().mailCode("erin@example.com")}, {"invite_code", "anncode1"}});
  ASSERT_EQ(reply.status, 200) << reply.text;
  EXPECT_EQ(reply.data().at("is_admin"), nullptr);
  const std::string session = reply.data().at("auth_data");
  EXPECT_EQ(get("user/info", session).data().at("email"), "erin@example.com");
  EXPECT_EQ(get("user/getSubscribe", session).data().at("token"), reply.data().at("token"));
  EXPECT_EQ(signIn("erin@example.com", "erin-password").status, 200);
  // The code is used up, and so is the invitation, which now counts for ann.
  EXPECT_EQ(get("user/getStat").data()[2], 1);
  EXPECT_TRUE(get("user/invite/fetch").data().at("codes").empty());
  EXPECT_EQ(signUp({{"email", "erin@example.com"}, {"password", "erin-password"}}).message(), "邮箱验证码不能为空");
}

TEST_F(PortalPassportTest, SignUpRefusalsFollowTheSettings) {
  const struct {
    const char* name;
    json settings;
    json body;
    int status;
    const char* message;
  } cases[] = {
      {"short password", json::object(), {{"email", "f@example.com"}, {"password", "short"}}, 422, "密码必须大于 8 个字符"},
      {"no address", json::object(), {{"password", "long-enough"}}, 422, "邮箱不能为空"},
      {"taken address", json::object(), {{"email", "ANN@example.com"}, {"password", "long-enough"}}, 400,
       "邮箱已在系统中存在"},
      {"captcha", {{"is_captcha", 1}, {"captcha_type", "turnstile"}}, {{"email", "f@example.com"}, {"password", "long-enough"}},
       400, "验证码有误"},
      {"whitelist", {{"email_whitelist_suffix", "example.org"}}, {{"email", "f@example.com"}, {"password", "long-enough"}},
       400, "邮箱后缀不处于白名单中"},
      {"Gmail alias", {{"email_gmail_limit_enable", 1}}, {{"email", "f.g@example.com"}, {"password", "long-enough"}},
       400, "不支持 Gmail 别名邮箱"},
      {"closed", {{"stop_register", 1}}, {{"email", "f@example.com"}, {"password", "long-enough"}}, 400, "本站已关闭注册"},
      {"invitation needed", {{"is_invite_force", 1}}, {{"email", "f@example.com"}, {"password", "long-enough"}}, 422,
       "必须使用邀请码才可以注册"},
      {"unknown invitation", {{"is_invite_force", 1}},
       {{"email", "f@example.com"}, {"password", "long-enough"}, {"invite_code", "NOPE"}}, 400, "邀请码无效"},
      {"wrong mailed code", {{"is_email_verify", 1}},
       {{"email", "f@example.com"}, {"password", "long-enough"}, {"email_code", "000000"}}, 400, "邮箱验证码有误"},
      {"everything allowed", json::object(), {{"email", "f@example.com"}, {"password", "long-enough"}}, 200, "操作成功"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    useScenario(withSettings(item.settings));
    const auto reply = signUp(item.body);
    EXPECT_EQ(reply.status, item.status);
    EXPECT_EQ(reply.message(), item.message);
  }
  // Without an invitation requirement an unknown code is ignored.
  useScenario(baseScenario());
  EXPECT_EQ(signUp({{"email", "g@example.com"}, {"password", "long-enough"}, {"invite_code", "NOPE"}}).status, 200);
}

TEST_F(PortalPassportTest, TooManySignUpsAreRefusedForAWhile) {
  useScenario(withSettings({{"register_limit_count", 2}, {"register_limit_expire", 30}}));
  EXPECT_EQ(signUp({{"email", "a1@example.com"}, {"password", "long-enough"}}).status, 200);
  EXPECT_EQ(signUp({{"email", "a2@example.com"}, {"password", "long-enough"}}).status, 200);
  const auto third = signUp({{"email", "a3@example.com"}, {"password", "long-enough"}});
  EXPECT_EQ(third.status, 429);
  EXPECT_EQ(third.message(), "注册频繁，请等待 30 分钟后再次尝试");
}

TEST_F(PortalPassportTest, PasswordResetNeedsTheCodeAndSignsOutEverySession) {
  const std::string phone = panel().openSession("ann@example.com");
  ASSERT_EQ(sendCode("ann@example.com").status, 200);
  const json reset = {{"email", "ann@example.com"}, {"password", "new-password"},
                      {"email_code", panel().mailCode("ann@example.com")}};
  ASSERT_EQ(post("passport/auth/forget", reset, "").data(), true);
  EXPECT_EQ(get("user/info", kAnn).status, 403);
  EXPECT_EQ(get("user/info", phone).status, 403);
  EXPECT_EQ(signIn("ann@example.com", "ann-password").status, 400);
  const auto fresh = signIn("ann@example.com", "new-password");
  ASSERT_EQ(fresh.status, 200);
  EXPECT_NE(fresh.data().at("auth_data"), kAnn);  // the scenario's session is gone for good
  EXPECT_EQ(get("user/info", fresh.data().at("auth_data")).status, 200);
  EXPECT_EQ(post("passport/auth/forget", reset, "").message(), "邮箱验证码有误");  // used up
}

TEST_F(PortalPassportTest, PasswordResetRefusals) {
  const struct {
    const char* name;
    json body;
    int status;
    const char* message;
  } cases[] = {
      {"no code", {{"email", "ann@example.com"}, {"password", "new-password"}}, 422, "邮箱验证码不能为空"},
      {"code of five digits", {{"email", "ann@example.com"}, {"password", "new-password"}, {"email_code", "12345"}}, 422,
       "邮箱验证码有误"},
      {"short password", {{"email", "ann@example.com"}, {"password", "short"}, {"email_code", "123456"}}, 422,
       "密码必须大于 8 个字符"},
      {"never mailed", {{"email", "zed@example.com"}, {"password", "new-password"}, {"email_code", "123456"}}, 400,
       "邮箱验证码有误"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    const auto reply = post("passport/auth/forget", item.body, "");
    EXPECT_EQ(reply.status, item.status);
    EXPECT_EQ(reply.message(), item.message);
  }
  // An address without an account gets its code, then learns it has no account.
  ASSERT_EQ(sendCode("zed@example.com").status, 200);
  const auto unknown = post("passport/auth/forget", {{"email", "zed@example.com"}, {"password", "new-password"},
                                                     {"email_code", panel().mailCode("zed@example.com")}}, "");
  EXPECT_EQ(unknown.message(), "该邮箱不存在系统中");
}

TEST_F(PortalPassportTest, ThreeWrongResetCodesBlockTheAddress) {
  ASSERT_EQ(sendCode("ann@example.com").status, 200);
  const json wrong = {{"email", "ann@example.com"}, {"password", "new-password"}, {"email_code", "000000"}};
  for (int attempt = 0; attempt < 3; ++attempt) EXPECT_EQ(post("passport/auth/forget", wrong, "").status, 400);
  json right = wrong;
  right["email_code"] = panel().mailCode("ann@example.com");
  const auto blocked = post("passport/auth/forget", right, "");
  EXPECT_EQ(blocked.status, 429);
  EXPECT_EQ(blocked.message(), "重置失败，请稍后再试");
}

TEST_F(PortalPassportTest, SignInLocksOutAfterTheScenariosLimitAndRefusesBannedAccounts) {
  json scenario = withSettings({{"password_limit_count", 2}, {"password_limit_expire", 5}});
  scenario["accounts"][1]["user"] = {{"banned", true}};
  useScenario(scenario);
  EXPECT_EQ(signIn("ann@example.com", "wrong").status, 400);
  EXPECT_EQ(signIn("ann@example.com", "wrong").status, 400);
  const auto locked = signIn("ann@example.com", "ann-password");
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.message(), "密码错误次数过多，请 5 分钟后再试");

  const auto banned = signIn("bob@example.com", "bob-password");
  EXPECT_EQ(banned.status, 400);
  EXPECT_EQ(banned.message(), "该账户已被停止使用");
  // Without a limit in the scenario there is no lockout.
  useScenario(baseScenario());
  for (int attempt = 0; attempt < 8; ++attempt) signIn("ann@example.com", "wrong");
  EXPECT_EQ(signIn("ann@example.com", "ann-password").status, 200);
}

TEST_F(PortalPassportTest, SignInAsksForTheCaptchaWhenTheSettingsDo) {
  useScenario(withSettings({{"is_captcha", 1}, {"captcha_type", "recaptcha-v3"}}));
  EXPECT_EQ(signIn("ann@example.com", "ann-password").message(), "验证码有误");
  EXPECT_EQ(signIn("ann@example.com", "ann-password", {{"recaptcha_v3_token", "any"}}).status, 200);
}

}  // namespace
