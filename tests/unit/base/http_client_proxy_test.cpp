// Proxies from the environment (Go's rules) versus direct connections. The
// "proxy" is a loopback server that records the requests sent to it; the
// targets use the reserved .invalid domain, which never resolves, so a
// request that bypasses the proxy fails with "no such host".
#include <gtest/gtest.h>

#include "base/http_client.h"
#include "http_test_environment.h"
#include "support/loopback_http_server.h"

namespace {

using base::http::ClientOptions;
using base::http::ProxyMode;
using base::http::Request;
using testing_support::ScopedEnv;

class EnvironmentProxy : public testing::Test {
 protected:
  EnvironmentProxy() {
    proxy_.on("*", "*", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("from proxy", "text/plain");
    });
  }

  base::Result<base::http::Response> get(const std::string& url, ProxyMode mode = ProxyMode::Environment) {
    ClientOptions options;
    options.proxy = mode;
    options.timeout = std::chrono::milliseconds(10000);
    return base::http::Client(options).get(url);
  }

  std::string proxyAddress() const { return "127.0.0.1:" + std::to_string(proxy_.port()); }

  http_testing::ProxyVariablesCleared cleared_;
  testing_support::LoopbackHttpServer proxy_;
};

TEST_F(EnvironmentProxy, HttpRequestGoesToHttpProxyWithAnAbsoluteUri) {
  ScopedEnv http("HTTP_PROXY", proxyAddress().c_str());  // without a scheme, as people often write it
  auto response = get("http://panel.invalid/api/v1/guest?x=1");
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->body, "from proxy");
  auto seen = proxy_.lastRequest();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "http://panel.invalid/api/v1/guest?x=1");
  EXPECT_EQ(seen.header("Host"), "panel.invalid");
  EXPECT_FALSE(seen.hasHeader("Proxy-Connection"));
}

TEST_F(EnvironmentProxy, LowerCaseVariableWorksAndUpperCaseWins) {
  testing_support::RefusingPort unused;
  ScopedEnv lower("http_proxy", ("http://" + proxyAddress()).c_str());
  ASSERT_TRUE(get("http://panel.invalid/a"));
  EXPECT_EQ(proxy_.requestCount(), 1u);

  ScopedEnv upper("HTTP_PROXY", unused.url("").c_str());
  auto response = get("http://panel.invalid/b");
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().contains("proxyconnect tcp: dial tcp 127.0.0.1:" + std::to_string(unused.port()) +
                                        ": connect: connection refused"))
      << response.error().message();
  EXPECT_EQ(proxy_.requestCount(), 1u);
}

TEST_F(EnvironmentProxy, HttpsRequestTunnelsThroughHttpsProxy) {
  ScopedEnv https("HTTPS_PROXY", ("http://" + proxyAddress()).c_str());
  proxy_.reply("CONNECT", "*", 403, "");
  auto response = get("https://panel.invalid/api");
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message(),
            "Get \"https://panel.invalid/api\": proxyconnect tcp: proxy refused CONNECT with HTTP 403");
  auto seen = proxy_.lastRequest();
  EXPECT_EQ(seen.method, "CONNECT");
  EXPECT_EQ(seen.target, "panel.invalid:443");
}

struct BypassCase {
  const char* name;
  const char* variable;  // set to the proxy's address
  const char* noProxy;
  const char* url;
  ProxyMode mode;
};

void PrintTo(const BypassCase& c, std::ostream* out) { *out << c.name; }

class ProxyBypass : public EnvironmentProxy, public testing::WithParamInterface<BypassCase> {};

TEST_P(ProxyBypass, ConnectsDirectly) {
  const auto& c = GetParam();
  ScopedEnv proxy(c.variable, ("http://" + proxyAddress()).c_str());
  ScopedEnv noProxy("NO_PROXY", c.noProxy);
  auto response = get(c.url, c.mode);
  ASSERT_FALSE(response);
  EXPECT_TRUE(response.error().contains("no such host")) << response.error().message();
  EXPECT_EQ(proxy_.requestCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProxyBypass,
    testing::Values(BypassCase{"direct_mode_ignores_the_environment", "HTTP_PROXY", nullptr,
                               "http://panel.invalid/", ProxyMode::Direct},
                    BypassCase{"direct_mode_ignores_https_proxy", "HTTPS_PROXY", nullptr,
                               "https://panel.invalid/", ProxyMode::Direct},
                    BypassCase{"no_proxy_domain", "HTTP_PROXY", "example.org, panel.invalid", "http://panel.invalid/",
                               ProxyMode::Environment},
                    BypassCase{"no_proxy_star", "HTTP_PROXY", "*", "http://panel.invalid/", ProxyMode::Environment},
                    BypassCase{"http_proxy_does_not_serve_https", "HTTP_PROXY", nullptr, "https://panel.invalid/",
                               ProxyMode::Environment}));

TEST_F(EnvironmentProxy, LoopbackTargetsNeverUseTheProxy) {
  ScopedEnv http("HTTP_PROXY", ("http://" + proxyAddress()).c_str());
  testing_support::LoopbackHttpServer target;
  target.reply("GET", "/version", 200, R"({"version":"1"})", "application/json");
  auto response = get(target.url("/version"));
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->body, R"({"version":"1"})");
  EXPECT_EQ(proxy_.requestCount(), 0u);
}

}  // namespace
