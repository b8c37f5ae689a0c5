#include <gtest/gtest.h>

#include "app_account_support.h"
#include "support/loopback_http_server.h"

namespace app_testing {
namespace {

using testing_support::LoopbackHttpServer;
using testing_support::RawResponseServer;
using testing_support::RefusingPort;

class WebSupport : public AppTest {
 protected:
  LoopbackHttpServer server_;
};

TEST_F(WebSupport, HttpProxyForwardsWithCanonicalHeadersAndOwnUserAgent) {
  server_.on("POST", "/api/v1/ticket", [](const httplib::Request& request, httplib::Response& response) {
    response.status = 404;
    response.set_header("X-Twice", "first");
    response.set_header("X-Twice", "second");
    response.set_content(R"({"message":"not found: )" + request.body + "\"}", "application/json");
  });
  auto result = app_->HTTPProxy({.Method = "POST",
                                 .URL = server_.url("/api/v1/ticket"),
                                 .Headers = {{"content-type", "application/json"}, {"user-agent", "page"},
                                             {"x-custom-id", "7"}},
                                 .Body = "abc"});
  ASSERT_TRUE(result.Success) << result.Message;
  EXPECT_EQ(result.Message, "请求成功");
  EXPECT_EQ(result.Status, 404);
  EXPECT_EQ(result.Body, R"({"message":"not found: abc"})");
  ASSERT_TRUE(result.Headers);
  EXPECT_EQ(result.Headers->at("X-Twice"), "first");
  EXPECT_EQ(result.Headers->at("Content-Type"), "application/json");

  auto sent = server_.lastRequest();
  EXPECT_EQ(sent.header("User-Agent"), client::getAppUserAgent());
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  EXPECT_EQ(sent.header("X-Custom-Id"), "7");
}

TEST_F(WebSupport, HttpProxyEmptyMethodSendsGetWithBody) {
  RawResponseServer raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  auto result = app_->HTTPProxy({.URL = raw.url("/x"), .Body = "payload"});
  ASSERT_TRUE(result.Success) << result.Message;
  EXPECT_EQ(result.Body, "ok");
  ASSERT_EQ(raw.receivedRequests().size(), 1u);
  const std::string request = raw.receivedRequests()[0];
  EXPECT_TRUE(request.starts_with("GET /x HTTP/1.1\r\n")) << request;
  EXPECT_TRUE(request.ends_with("\r\n\r\npayload")) << request;
}

TEST_F(WebSupport, HttpProxyReportsItsOwnFailures) {
  EXPECT_EQ(app_->HTTPProxy({}).Message, "URL 不能为空");
  auto badMethod = app_->HTTPProxy({.Method = "BAD METHOD", .URL = server_.url()});
  EXPECT_TRUE(badMethod.Message.starts_with("创建请求失败: ")) << badMethod.Message;
  RefusingPort refused;
  auto unreachable = app_->HTTPProxy({.URL = refused.url()});
  EXPECT_FALSE(unreachable.Success);
  EXPECT_TRUE(unreachable.Message.starts_with("请求失败: ")) << unreachable.Message;
  EXPECT_NE(unreachable.Message.find("connection refused"), std::string::npos);
  EXPECT_EQ(unreachable.Status, 0);
  EXPECT_TRUE(client::toJson(unreachable)["headers"].is_null());
}

TEST_F(WebSupport, OfficialAppsTakesTheFirstDocumentWithAMarker) {
  server_.reply("GET", "/plain.json", 200, R"({"version":"1"})");
  server_.reply("GET", "/array.json", 200, R"([{"windows":"x"}])");
  server_.reply("GET", "/apps.json", 200, R"({"windows":{"url":"w"},"other":1})");
  RefusingPort refused;
  auto result = app_->GetOfficialAppsConfig(
      {.URLs = {refused.url(), server_.url("/plain.json"), server_.url("/array.json"), server_.url("/apps.json")}});
  ASSERT_TRUE(result.Success) << result.Message;
  EXPECT_EQ(*result.Data, nlohmann::json::parse(R"({"windows":{"url":"w"},"other":1})"));
  EXPECT_EQ(app_->GetOfficialAppsConfig({.URLs = {server_.url("/plain.json")}}).Message, "无法从任何 URL 加载配置");
  EXPECT_EQ(app_->GetOfficialAppsConfig({}).Message, "URL 列表为空");
}

TEST_F(WebSupport, OssConfigForThePage) {
  EXPECT_EQ(app_->GetOSSConfig({}).Message, "OSS URLs 列表为空");
  EXPECT_EQ(server_.requestCount(), 0u);
  server_.reply("GET", "/list.json", 200, R"({"api":["https://p.example"],"path":"/api/v1"})");
  auto ok = app_->GetOSSConfig({.OSSURLs = {server_.url("/list.json")}});
  ASSERT_TRUE(ok.Success);
  EXPECT_EQ(client::toJson(ok)["data"], nlohmann::json::parse(R"({"api":["https://p.example"],"path":"/api/v1"})"));
  auto failed = app_->GetOSSConfig({.OSSURLs = {server_.url("/missing")}});
  EXPECT_EQ(failed.Message, "加载 OSS 配置失败: 无法从任何 OSS URL 加载配置");
  EXPECT_FALSE(client::toJson(failed).contains("data"));
}

TEST(BridgeRecords, WrongTypesAreErrorsAndUnknownKeysAreIgnored) {
  EXPECT_TRUE(client::loginRequestFromJson(nlohmann::json::parse(R"({"email":"a","extra":[1]})")));
  EXPECT_TRUE(client::loginRequestFromJson(nullptr));
  auto wrong = client::loginRequestFromJson(nlohmann::json::parse(R"({"remember_me":"yes"})"));
  ASSERT_FALSE(wrong);
  EXPECT_NE(wrong.error().message().find("remember_me"), std::string::npos);
  EXPECT_FALSE(client::loginRequestFromJson("text"));
  EXPECT_FALSE(client::httpProxyRequestFromJson(nlohmann::json::parse(R"({"headers":{"a":1}})")));
  EXPECT_FALSE(client::getOSSConfigRequestFromJson(nlohmann::json::parse(R"({"oss_urls":"u"})")));
  auto nodes = client::getNodesRequestFromJson(nlohmann::json::parse(R"({"force_refresh":true})")).value();
  EXPECT_TRUE(nodes.ForceRefresh);
  EXPECT_EQ(nodes.Token, "");
}

}  // namespace
}  // namespace app_testing
