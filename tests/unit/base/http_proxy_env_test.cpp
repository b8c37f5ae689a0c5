#include "base/http_proxy_env.h"

#include <gtest/gtest.h>

#include "http_test_environment.h"
#include "support/temp_dir.h"

namespace {

using base::http::ProxyEnvironment;

struct BypassCase {
  const char* noProxy;
  const char* host;
  int port;
  bool direct;
};

void PrintTo(const BypassCase& c, std::ostream* out) {
  *out << http_testing::caseLabel(std::string(c.noProxy) + "_" + c.host + "_" + std::to_string(c.port));
}

class NoProxyRules : public testing::TestWithParam<BypassCase> {};

TEST_P(NoProxyRules, DecideLikeGo) {
  const auto& c = GetParam();
  EXPECT_EQ(base::http::bypassesProxy(c.noProxy, c.host, c.port), c.direct)
      << "NO_PROXY=" << c.noProxy << " host=" << c.host << ":" << c.port;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NoProxyRules,
    testing::Values(
        // Loopback and localhost never use a proxy, whatever NO_PROXY says.
        BypassCase{"", "localhost", 80, true}, BypassCase{"", "127.0.0.1", 80, true},
        BypassCase{"", "127.9.9.9", 80, true}, BypassCase{"", "::1", 443, true},
        BypassCase{"", "panel.example", 80, false}, BypassCase{"", "10.0.0.1", 80, false},
        BypassCase{"*", "panel.example", 443, true},
        // A bare domain covers itself and its subdomains, not look-alikes.
        BypassCase{"example.com", "example.com", 80, true}, BypassCase{"example.com", "api.example.com", 80, true},
        BypassCase{"example.com", "badexample.com", 80, false},
        // A leading dot or "*." covers only subdomains.
        BypassCase{".example.com", "example.com", 80, false}, BypassCase{".example.com", "a.example.com", 80, true},
        BypassCase{"*.example.com", "example.com", 80, false}, BypassCase{"*.example.com", "a.example.com", 80, true},
        // Ports, case, spaces and empty entries.
        BypassCase{"example.com:8080", "example.com", 8080, true},
        BypassCase{"example.com:8080", "example.com", 80, false},
        BypassCase{" other.org , EXAMPLE.com ,,", "Example.COM", 80, true},
        // IP addresses and CIDR blocks match IP hosts only, without name lookups.
        BypassCase{"10.1.2.3", "10.1.2.3", 80, true}, BypassCase{"10.1.2.3", "10.1.2.4", 80, false},
        BypassCase{"10.0.0.0/8", "10.200.1.1", 443, true}, BypassCase{"10.0.0.0/8", "11.0.0.1", 443, false},
        BypassCase{"fd00::/8", "fd12::1", 443, true}, BypassCase{"fd00::/8", "10.0.0.1", 443, false},
        BypassCase{"[2001:db8::1]:443", "2001:db8::1", 443, true},
        BypassCase{"10.0.0.0/8", "ten.example", 80, false}));

TEST(ProxyFor, PicksTheVariableOfTheScheme) {
  ProxyEnvironment environment{"http://plain-proxy:3128", "http://tls-proxy:3129", ""};
  EXPECT_EQ(base::http::proxyFor(environment, "http", "panel.example", 80).value(), "http://plain-proxy:3128");
  EXPECT_EQ(base::http::proxyFor(environment, "https", "panel.example", 443).value(), "http://tls-proxy:3129");
  environment.httpsProxy.clear();
  EXPECT_EQ(base::http::proxyFor(environment, "https", "panel.example", 443).value(), "")
      << "HTTP_PROXY must not serve https URLs";
}

TEST(ProxyFor, NormalisesProxyAddresses) {
  struct Case {
    const char* configured;
    const char* expected;
  };
  for (auto c : {Case{"proxy:3128", "http://proxy:3128"}, Case{"https://proxy:443", "https://proxy:443"},
                 Case{"socks5://proxy:1080", "socks5h://proxy:1080"},
                 Case{"http://user:secret@proxy:3128", "http://user:secret@proxy:3128"}}) {
    ProxyEnvironment environment{c.configured, "", ""};
    EXPECT_EQ(base::http::proxyFor(environment, "http", "panel.example", 80).value(), c.expected);
  }
  ProxyEnvironment bogus{"ftp://proxy:21", "", ""};
  auto chosen = base::http::proxyFor(bogus, "http", "panel.example", 80);
  ASSERT_FALSE(chosen);
  EXPECT_TRUE(chosen.error().contains("invalid proxy address \"ftp://proxy:21\""));
}

TEST(ProxyFor, NoProxyAndLoopbackWin) {
  ProxyEnvironment environment{"http://proxy:3128", "http://proxy:3128", "internal.example"};
  EXPECT_EQ(base::http::proxyFor(environment, "http", "api.internal.example", 80).value(), "");
  EXPECT_EQ(base::http::proxyFor(environment, "https", "127.0.0.1", 9090).value(), "");
  EXPECT_EQ(base::http::proxyFor(environment, "https", "panel.example", 443).value(), "http://proxy:3128");
}

TEST(ProxyEnvironmentFromProcess, UpperCaseWinsOverLowerCase) {
  testing_support::ScopedEnv upperHttp("HTTP_PROXY", "http://upper:1");
  testing_support::ScopedEnv lowerHttp("http_proxy", "http://lower:2");
  testing_support::ScopedEnv upperHttps("HTTPS_PROXY", nullptr);
  testing_support::ScopedEnv lowerHttps("https_proxy", "http://lower:3");
  testing_support::ScopedEnv upperNo("NO_PROXY", "");
  testing_support::ScopedEnv lowerNo("no_proxy", "skip.example");
  auto environment = ProxyEnvironment::fromProcess();
  EXPECT_EQ(environment.httpProxy, "http://upper:1");
  EXPECT_EQ(environment.httpsProxy, "http://lower:3");
  EXPECT_EQ(environment.noProxy, "skip.example") << "an empty upper-case variable counts as unset";
}

}  // namespace
