#include "mihomo/api_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/log_capture.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"
#include "yaml_literal.h"

namespace {

using mihomo_test::yaml;
using testing_support::LoopbackHttpServer;
using testing_support::ScopedEnv;

// The controller's base URL for a loopback server.
std::string baseOf(const LoopbackHttpServer& server) { return server.url(""); }

TEST(APIClientURL, JoinsWithExactlyOneSlash) {
  struct Case {
    const char* base;
    const char* path;
    const char* url;
  } cases[] = {
      {"http://127.0.0.1:9", "/configs", "http://127.0.0.1:9/configs"},
      {"http://127.0.0.1:9/", "/configs", "http://127.0.0.1:9/configs"},
      {"http://127.0.0.1:9/", "configs", "http://127.0.0.1:9/configs"},
      {"http://127.0.0.1:9", "configs", "http://127.0.0.1:9/configs"},
      {"http://127.0.0.1:9//", "//configs", "http://127.0.0.1:9///configs"},  // one slash each side only
      {"", "/version", "http://127.0.0.1:9090/version"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mihomo::APIClient(c.base, "").buildURL(c.path), c.url) << c.base << " + " << c.path;
  }
  EXPECT_EQ(mihomo::apiBaseURL(9097), "http://127.0.0.1:9097");
}

TEST(APIClient, GetConfigSendsJsonTypeAndBearerSecret) {
  LoopbackHttpServer server;
  server.reply("GET", "/configs", 200, R"({"mode":"global","port":7890,"rules":["MATCH,DIRECT"]})", "application/json");
  auto config = mihomo::APIClient(baseOf(server), "s3cret").GetConfig();
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(*config, yaml("{mode: global, port: 7890, rules: ['MATCH,DIRECT']}"));
  auto request = server.lastRequest();
  EXPECT_EQ(request.header("Authorization"), "Bearer s3cret");
  EXPECT_EQ(request.header("Content-Type"), "application/json");

  ASSERT_TRUE(mihomo::APIClient(baseOf(server), "").GetConfig());
  EXPECT_FALSE(server.lastRequest().hasHeader("Authorization"));
}

TEST(APIClient, ReadFailuresAreWorded) {
  struct Case {
    int status;
    const char* body;
    const char* configError;
    const char* versionError;
  } cases[] = {
      {401, "Unauthorized", "获取配置失败: HTTP 401, Unauthorized", "获取版本失败: HTTP 401, Unauthorized"},
      {500, "", "获取配置失败: HTTP 500, ", "获取版本失败: HTTP 500, "},
      {200, "not json", "解析配置失败: ", "解析版本失败: "},
      {200, "[1, 2]", "解析配置失败: ", "解析版本失败: "},
  };
  for (const Case& c : cases) {
    LoopbackHttpServer server;
    server.reply("GET", "/configs", c.status, c.body);
    server.reply("GET", "/version", c.status, c.body);
    mihomo::APIClient client(baseOf(server), "");
    auto config = client.GetConfig();
    ASSERT_FALSE(config) << c.body;
    EXPECT_TRUE(config.error().message().starts_with(c.configError)) << config.error().message();
    auto version = client.GetVersion();
    ASSERT_FALSE(version) << c.body;
    EXPECT_TRUE(version.error().message().starts_with(c.versionError)) << version.error().message();
  }
}

TEST(APIClient, GetVersionReadsTheObject) {
  LoopbackHttpServer server;
  server.reply("GET", "/version", 200, R"({"meta":true,"version":"v1.19.0"})", "application/json");
  EXPECT_EQ(mihomo::APIClient(baseOf(server), "").GetVersion().value(), yaml("{meta: true, version: v1.19.0}"));
}

TEST(APIClient, ProxyDelayEncodesNameAndUrl) {
  LoopbackHttpServer server;
  server.on("GET", "*", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"delay":42})", "application/json");
  });
  mihomo::APIClient client(baseOf(server), "k");
  struct Case {
    std::string name;
    std::string url;
    int timeout;
    std::string target;
  } cases[] = {
      {"a b/ä", "http://x.example/generate_204?a=1 2", 3000,
       "/proxies/a%20b%2F%C3%A4/delay?url=http%3A%2F%2Fx.example%2Fgenerate_204%3Fa%3D1+2&timeout=3000"},
      {"$&+:=@-_.~;,?#%", "", 0,
       "/proxies/$&+:=@-_.~%3B%2C%3F%23%25/delay?url=http%3A%2F%2Fwww.gstatic.com%2Fgenerate_204&timeout=5000"},
      {"🇭🇰 HK", "u", -1, "/proxies/%F0%9F%87%AD%F0%9F%87%B0%20HK/delay?url=u&timeout=5000"},
  };
  for (const Case& c : cases) {
    auto answer = client.ProxyDelay(c.name, c.url, c.timeout);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().message();
    EXPECT_EQ(answer->get("delay"), base::Value(42));
    auto request = server.lastRequest();
    EXPECT_EQ(request.target, c.target) << c.name;
    EXPECT_EQ(request.header("Authorization"), "Bearer k");
    EXPECT_FALSE(request.hasHeader("Content-Type"));
  }
}

TEST(APIClient, ProxyDelayFailures) {
  LoopbackHttpServer server;
  server.reply("GET", "/proxies/gone/delay", 404, R"({"message":"resource not found"})", "application/json");
  server.reply("GET", "/proxies/slow/delay", 504, R"({"message":"Timeout"})", "application/json");
  server.reply("GET", "/proxies/odd/delay", 200, "<html>", "text/html");
  mihomo::APIClient client(baseOf(server), "");
  EXPECT_EQ(client.ProxyDelay("gone", "", 100).error().message(),
            R"(测试延迟失败: HTTP 404, {"message":"resource not found"})");
  EXPECT_EQ(client.ProxyDelay("slow", "", 100).error().message(), R"(测试延迟失败: HTTP 504, {"message":"Timeout"})");
  EXPECT_TRUE(client.ProxyDelay("odd", "", 100).error().message().starts_with("解析响应失败: "));
}

// The core's /traffic: an answer that never ends, one line a second.
void serveTrafficLines(LoopbackHttpServer& server, std::string line) {
  server.on("GET", "/traffic", [line](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/json", [line](std::size_t, httplib::DataSink& sink) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return sink.write(line.data(), line.size());
    });
  });
}

TEST(APIClient, GetTrafficReadsTheFirstLineOfTheStream) {
  LoopbackHttpServer server;
  serveTrafficLines(server, "{\"up\":1200,\"down\":345678}\n");
  auto rate = mihomo::APIClient(baseOf(server), "k").GetTraffic();
  ASSERT_TRUE(rate) << rate.error().message();
  EXPECT_EQ(rate->up, 1200);
  EXPECT_EQ(rate->down, 345678);
  EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer k");
  EXPECT_FALSE(server.lastRequest().hasHeader("Content-Type"));
  EXPECT_FALSE(server.lastRequest().hasHeader("Accept-Encoding")) << "a compressed stream holds its lines back";
}

TEST(APIClient, GetTrafficFailuresAreWorded) {
  struct Case {
    const char* line;  // nullptr: a 401 answer instead of a stream
    const char* error;
  } cases[] = {
      {nullptr, R"(获取流量失败: HTTP 401, {"message":"Unauthorized"})"},
      {"not json\n", "解析流量失败: "},
      {"[1,2]\n", "解析流量失败: json: cannot unmarshal"},
      {"{\"up\":1}\n", "解析流量失败: \"down\" is not a byte count"},
      {"{\"up\":-1,\"down\":0}\n", "解析流量失败: \"up\" is not a byte count"},
      {"{\"up\":\"1\",\"down\":0}\n", "解析流量失败: \"up\" is not a byte count"},
  };
  for (const Case& c : cases) {
    LoopbackHttpServer server;
    if (c.line) {
      serveTrafficLines(server, c.line);
    } else {
      server.reply("GET", "/traffic", 401, R"({"message":"Unauthorized"})", "application/json");
    }
    auto rate = mihomo::APIClient(baseOf(server), "").GetTraffic();
    ASSERT_FALSE(rate) << (c.line ? c.line : "401");
    EXPECT_TRUE(rate.error().message().starts_with(c.error)) << rate.error().message();
  }
}

TEST(APIClient, GetTrafficGivesUpOnAStreamWithoutLines) {
  LoopbackHttpServer server;
  serveTrafficLines(server, std::string(1000, ' '));
  auto rate = mihomo::APIClient(baseOf(server), "").GetTraffic();
  ASSERT_FALSE(rate);
  EXPECT_TRUE(rate.error().message().starts_with("请求失败: ")) << rate.error().message();
  EXPECT_TRUE(rate.error().contains("too large")) << rate.error().message();
}

TEST(APIClient, TransportFailuresAreRequestFailures) {
  testing_support::RefusingPort refusing;
  mihomo::APIClient client(refusing.url(""), "");
  for (auto error : {client.GetConfig().error(), client.GetVersion().error(), client.ProxyDelay("n", "", 1).error(),
                     client.GetTraffic().error()}) {
    EXPECT_TRUE(error.message().starts_with("请求失败: ")) << error.message();
    EXPECT_TRUE(error.contains("connection refused")) << error.message();
  }
  auto patch = client.PatchConfig(yaml("{mode: rule}"));
  ASSERT_FALSE(patch);
  EXPECT_TRUE(patch.error().message().starts_with("请求失败: ")) << patch.error().message();
}

TEST(APIClient, EachRequestIsLimitedToFiveSeconds) {
  testing_support::SilentServer silent;
  mihomo::APIClient client(silent.url(""), "");
  auto started = std::chrono::steady_clock::now();
  auto config = client.GetConfig();
  auto elapsed = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(config);
  EXPECT_TRUE(config.error().message().starts_with("请求失败: ")) << config.error().message();
  EXPECT_TRUE(config.error().contains("deadline exceeded") || config.error().contains("timeout"))
      << config.error().message();
  EXPECT_GE(elapsed, std::chrono::milliseconds(4900));
  EXPECT_LT(elapsed, std::chrono::seconds(30));
}

TEST(APIClient, ProxySettingsOfTheEnvironmentAreIgnored) {
  LoopbackHttpServer controller;
  controller.reply("GET", "/version", 200, R"({"version":"v1"})", "application/json");
  LoopbackHttpServer proxy;
  proxy.reply("*", "*", 502, "proxied");
  std::string proxyURL = proxy.url("");
  ScopedEnv upper("HTTP_PROXY", proxyURL.c_str());
  ScopedEnv lower("http_proxy", proxyURL.c_str());
  ScopedEnv all("ALL_PROXY", proxyURL.c_str());
  ScopedEnv noProxy("NO_PROXY", nullptr);
  ScopedEnv noProxyLower("no_proxy", nullptr);
  ASSERT_TRUE(mihomo::APIClient(baseOf(controller), "").GetVersion());
  EXPECT_EQ(proxy.requestCount(), 0u);
  EXPECT_EQ(controller.requestCount(), 1u);
}

TEST(APIClient, PatchConfigSendsJsonAndAcceptsNoContent) {
  LoopbackHttpServer server;
  server.reply("PATCH", "/configs", 204, "");
  testing_support::LogCapture log;
  ASSERT_TRUE(mihomo::APIClient(baseOf(server), "s").PatchConfig(yaml("{mode: global, port: 7890}")));
  auto request = server.lastRequest();
  EXPECT_EQ(request.method, "PATCH");
  EXPECT_EQ(request.body, R"({"mode":"global","port":7890})");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("Authorization"), "Bearer s");
  EXPECT_TRUE(log.contains(R"([Mihomo API] 📤 PATCH /configs: {"mode":"global","port":7890})"));
  EXPECT_TRUE(log.contains("[Mihomo API] ✅ 响应成功: HTTP 204 (No Content)"));
}

TEST(APIClient, PatchConfigRefusedWithStatusAndBody) {
  LoopbackHttpServer server;
  server.reply("PATCH", "/configs", 400, R"({"message":"Body invalid"})", "application/json");
  testing_support::LogCapture log;
  auto patch = mihomo::APIClient(baseOf(server), "").PatchConfig(yaml("{mode: nope}"));
  ASSERT_FALSE(patch);
  EXPECT_EQ(patch.error().message(), R"(更新配置失败: HTTP 400, {"message":"Body invalid"})");
  EXPECT_TRUE(log.contains(R"([Mihomo API] ❌ 响应失败: HTTP 400, 响应体: {"message":"Body invalid"})"));
}

TEST(APIClient, ReloadConfigPutsThePath) {
  LoopbackHttpServer server;
  server.reply("PUT", "/configs", 200, "reloaded");
  mihomo::APIClient client(baseOf(server), "");
  testing_support::LogCapture log;
  ASSERT_TRUE(client.ReloadConfig("/tmp/c.yaml", true));
  EXPECT_EQ(server.lastRequest().target, "/configs?force=true");
  EXPECT_EQ(server.lastRequest().body, R"({"path":"/tmp/c.yaml"})");
  EXPECT_TRUE(log.contains("[Mihomo API] 📤 PUT " + server.url("/configs?force=true") + R"(: {"path":"/tmp/c.yaml"})"));
  EXPECT_TRUE(log.contains("[Mihomo API] ✅ 响应成功: reloaded"));
  ASSERT_TRUE(client.ReloadConfig("/tmp/c.yaml", false));
  EXPECT_EQ(server.lastRequest().target, "/configs");

  server.reply("PUT", "/configs", 422, "bad path");
  EXPECT_EQ(client.ReloadConfig("x", false).error().message(), "重新加载配置失败: HTTP 422, bad path");
}

TEST(APIClient, WaitForAPIPollsUntilReady) {
  LoopbackHttpServer server;
  int calls = 0;
  server.on("GET", "/version", [&calls](const httplib::Request&, httplib::Response& response) {
    response.status = ++calls < 3 ? 503 : 200;
    response.set_content("{}", "application/json");
  });
  ASSERT_TRUE(mihomo::APIClient(baseOf(server), "").WaitForAPI(std::chrono::seconds(5)));
  EXPECT_EQ(calls, 3);
}

TEST(APIClient, WaitForAPIGivesUpAfterTheTimeout) {
  testing_support::RefusingPort refusing;
  auto started = std::chrono::steady_clock::now();
  auto waited = mihomo::APIClient(refusing.url(""), "").WaitForAPI(std::chrono::milliseconds(500));
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().message(), "API wait timeout");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
}

TEST(APIClient, UnofferedOperationsSaySo) {
  mihomo::APIClient client("", "");
  EXPECT_EQ(client.PutConfig(yaml("{}")).error().message(), "not implemented");
  EXPECT_EQ(client.UpdateConfigContent("a: b").error().message(), "not implemented");
}

}  // namespace
