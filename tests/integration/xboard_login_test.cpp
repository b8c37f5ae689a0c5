// Sign-in against the fixture panel over loopback.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/log_capture.h"
#include "xboard_adapter_support.h"

namespace xboard_testing {
namespace {

using nlohmann::json;

// A loopback port with nothing listening on it.
int closedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

using LoginTest = PanelTest;

TEST_F(LoginTest, SuccessKeepsTheCredentialsExactly) {
  testing_support::LogCapture log;
  auto adapter = newAdapter();
  ASSERT_TRUE(adapter->Login(kEmail, kPassword));

  const auto auth = adapter->GetAuthInfo();
  EXPECT_EQ(auth.authData, kAuthData);
  EXPECT_EQ(auth.token, "sub-token-1");
  EXPECT_TRUE(auth.isAdmin);
  EXPECT_EQ(adapter->bearerToken(), kAuthData);  // used as it came, no second "Bearer "

  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[Xboard] 🔄 发送登录请求...", "[Xboard] 📡 响应状态: HTTP 200",
                                                   "[Xboard] 📦 登录响应状态: success",
                                                   "[Xboard] ✅ 登录成功，Token 已保存"}));
}

TEST_F(LoginTest, SendsJsonCredentialsAndNoUserAgent) {
  auto adapter = newAdapter();
  ASSERT_TRUE(adapter->Login(kEmail, kPassword));
  const auto sent = panel().requestsTo(kLoginPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(sent[0].hasHeader("User-Agent"));
  EXPECT_EQ(json::parse(sent[0].body), (json{{"email", kEmail}, {"password", kPassword}}));
}

TEST_F(LoginTest, FailuresGiveThePanelsMessageOrTheStatusAndBody) {
  const std::string html = "<html><body><h1>502 Bad Gateway</h1></body></html>";
  const json emptyMessage = {{"status", "fail"}, {"message", ""}, {"data", nullptr}, {"error", nullptr}};
  struct Case {
    const char* name;
    json answer;
    std::string message;
  };
  const Case cases[] = {
      {"401 with a message", {{"status", 401}, {"json", {{"status", "fail"}, {"message", "邮箱或密码错误"}}}},
       "登录失败: 邮箱或密码错误"},
      {"502 with HTML", {{"status", 502}, {"body", html}}, "登录失败: HTTP 502, " + html},
      {"429 with an empty message", {{"status", 429}, {"json", emptyMessage}},
       "登录失败: HTTP 429, " + emptyMessage.dump()},
      {"404 with a message of the wrong type", {{"status", 404}, {"body", R"({"message": 5})"}},
       R"(登录失败: HTTP 404, {"message": 5})"},
      {"200 without success", {{"json", {{"status", "fail"}, {"message", "该账户已被停止使用"}}}},
       "登录失败: 该账户已被停止使用"},
      {"200 with no status", {{"json", json::object()}}, "登录失败: "},
      {"200 that is not JSON", {{"body", "<html>maintenance</html>"}},
       "解析登录响应失败: invalid character '<' looking for beginning of value"},
      {"200 with data of the wrong shape", {{"json", {{"status", "success"}, {"data", "token"}}}},
       "解析登录响应失败: json: cannot unmarshal string into Go struct field LoginResponse.data of type struct { "
       "Token string; AuthData string; IsAdmin bool }"},
      {"200 with an array", {{"json", json::array()}},
       "解析登录响应失败: json: cannot unmarshal array into Go value of type xboard.LoginResponse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    overrideAnswers({{"POST " + kLoginPath, c.answer}});
    auto adapter = newAdapter();
    auto login = adapter->Login(kEmail, kPassword);
    ASSERT_FALSE(login);
    EXPECT_EQ(login.error().message(), c.message);
    EXPECT_EQ(adapter->bearerToken(), "");
  }
}

TEST_F(LoginTest, WrongPasswordGivesThePanelsWords) {
  auto login = newAdapter()->Login(kEmail, "wrong");
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().message(), "登录失败: 邮箱或密码错误");
}

TEST_F(LoginTest, AFailedSignInKeepsTheEarlierCredential) {
  auto adapter = newAdapter();
  ASSERT_TRUE(adapter->Login(kEmail, kPassword));
  overrideAnswers({{"POST " + kLoginPath, {{"json", {{"status", "fail"}, {"message", "稍后再试"}}}}}});
  ASSERT_FALSE(adapter->Login(kEmail, kPassword));
  EXPECT_EQ(adapter->bearerToken(), kAuthData);
  EXPECT_EQ(adapter->GetAuthInfo().authData, kAuthData);
}

TEST_F(LoginTest, SuccessWithoutAuthDataLeavesNoCredential) {
  overrideAnswers({{"POST " + kLoginPath, {{"json", {{"status", "success"}, {"data", {{"token", "t"}}}}}}}});
  auto adapter = newAdapter();
  ASSERT_TRUE(adapter->Login(kEmail, kPassword));
  EXPECT_EQ(adapter->bearerToken(), "");
  panel().clearRequests();
  auto info = adapter->GetSubscribeInfo();
  ASSERT_FALSE(info);
  EXPECT_EQ(info.error().message(), "请先登录");
  EXPECT_TRUE(panel().requests().empty());
}

TEST_F(LoginTest, InvalidUtf8InTheMessageComesOutAsReplacementCharacters) {
  // {"status":"fail","message":"bad \xff\xfe"}
  overrideAnswers({{"POST " + kLoginPath, {{"body_base64", "eyJzdGF0dXMiOiJmYWlsIiwibWVzc2FnZSI6ImJhZCD//iJ9"}}}});
  auto login = newAdapter()->Login(kEmail, kPassword);
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().message(), "登录失败: bad \xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(LoginTest, ARefusedConnectionIsATransportFailure) {
  testing_support::LogCapture log;
  auto adapter = xboard::NewAdapter("http://127.0.0.1:" + std::to_string(closedPort()), "");
  auto login = adapter->Login(kEmail, kPassword);
  ASSERT_FALSE(login);
  EXPECT_TRUE(login.error().message().starts_with("登录请求失败: Post \"http://127.0.0.1:")) << login.error().message();
  EXPECT_TRUE(login.error().contains("connection refused")) << login.error().message();
  EXPECT_TRUE(log.contains("[Xboard] ❌ 登录请求失败: Post "));
}

TEST_F(LoginTest, AConnectionCutInTheMiddleOfTheAnswerIsADecodingFailure) {
  overrideAnswers({{"POST " + kLoginPath, {{"drop", "mid_body"}}}});
  auto login = newAdapter()->Login(kEmail, kPassword);
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().message(), "解析登录响应失败: unexpected EOF");
}

TEST_F(LoginTest, ACutErrorAnswerCountsAsAnEmptyBody) {
  overrideAnswers({{"POST " + kLoginPath, {{"status", 503}, {"body", "Service Unavailable"}, {"drop", "mid_body"}}}});
  auto login = newAdapter()->Login(kEmail, kPassword);
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().message(), "登录失败: HTTP 503, ");
}

TEST_F(LoginTest, NeitherPasswordNorCredentialReachesTheLog) {
  testing_support::LogCapture log;
  auto adapter = signedInAdapter();
  ASSERT_TRUE(adapter->GetClashMetaConfig());
  EXPECT_FALSE(log.contains(kPassword));
  EXPECT_FALSE(log.contains("ann-secret-credential"));
  EXPECT_TRUE(log.contains("[Xboard] 📋 Authorization: " + xboard::maskCredential(kAuthData) + "..."));
}

}  // namespace
}  // namespace xboard_testing
