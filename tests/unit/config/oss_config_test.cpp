#include "config/oss_config.h"

#include <gtest/gtest.h>

#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::LoopbackHttpServer;
using testing_support::RefusingPort;
using testing_support::ScopedEnv;
using testing_support::SilentServer;

constexpr const char* kGood = R"({"api":["https://panel.example"],"path":"/api/v1","extra":1})";

TEST(RemoteApiList, PassesOverBrokenMirrorsToTheFirstUsableOne) {
  SilentServer slow;
  LoopbackHttpServer server;
  server.reply("GET", "/missing", 404, kGood, "application/json");
  server.reply("GET", "/no-api", 200, R"({"api":[],"path":"/api/v1"})");
  server.reply("GET", "/no-path", 200, R"({"api":["u"],"path":""})");
  server.reply("GET", "/not-json", 200, "<html>");
  server.reply("GET", "/wrong-type", 200, R"({"api":"u","path":"/api/v1"})");
  server.reply("GET", "/good", 200, kGood);
  auto loaded = config::LoadOSSConfig({slow.url("/list"), server.url("/missing"), server.url("/no-api"),
                                       server.url("/no-path"), server.url("/not-json"), server.url("/wrong-type"),
                                       server.url("/good"), server.url("/never-asked")},
                                      300ms);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(*loaded, (config::OSSConfig{{"https://panel.example"}, "/api/v1"}));
  EXPECT_EQ(slow.acceptedConnections(), 1);
  EXPECT_EQ(server.requestCount(), 6u) << "stops at the first usable document";
  EXPECT_FALSE(server.lastRequest().hasHeader("User-Agent")) << "the request carries no headers of its own";
}

TEST(RemoteApiList, NoUsableMirrorGivesOneErrorWithoutCause) {
  RefusingPort refused;
  LoopbackHttpServer server;
  server.reply("GET", "/bad", 500, "oops");
  for (const auto& urls : {std::vector<std::string>{}, std::vector<std::string>{refused.url(), server.url("/bad")}}) {
    auto loaded = config::LoadOSSConfig(urls, 2s);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message(), "无法从任何 OSS URL 加载配置");
    EXPECT_EQ(loaded.error().cause(), nullptr);
  }
}

TEST(RemoteApiList, HttpGetReportsStatusAndIgnoresProxySettings) {
  RefusingPort proxy;
  ScopedEnv httpProxy("http_proxy", proxy.url().c_str());
  ScopedEnv upperProxy("HTTP_PROXY", proxy.url().c_str());
  LoopbackHttpServer server;
  server.reply("GET", "/list", 200, kGood);
  server.reply("GET", "/gone", 404, "");
  EXPECT_EQ(config::httpGet(server.url("/list")).value(), kGood);
  auto gone = config::httpGet(server.url("/gone"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "HTTP 错误: 404");
}

}  // namespace
