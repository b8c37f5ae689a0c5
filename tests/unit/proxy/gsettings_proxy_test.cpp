#include <gtest/gtest.h>

#include <ostream>

#include "proxy/system_proxy.h"
#include "proxy_test_support.h"

namespace {

using proxy_testing::getSetting;
using proxy_testing::setSetting;
using proxy_testing::storedValue;

constexpr int kSocksPort = 10081;
constexpr int kHttpPort = 18001;

using GSettingsProxy = proxy_testing::SystemProxyTest;

TEST_F(GSettingsProxy, SetPointsEveryProtocolAtTheLocalPortsAndSwitchesManualOn) {
  ASSERT_TRUE(proxy::SetSystemProxy(kSocksPort, kHttpPort));

  EXPECT_EQ(storedValue("system/proxy", "mode"), "'manual'");
  EXPECT_EQ(storedValue("system/proxy/socks", "host"), "'127.0.0.1'");
  EXPECT_EQ(storedValue("system/proxy/socks", "port"), "10081");
  EXPECT_EQ(storedValue("system/proxy/http", "host"), "'127.0.0.1'");
  EXPECT_EQ(storedValue("system/proxy/http", "port"), "18001");
  EXPECT_EQ(storedValue("system/proxy/https", "host"), "'127.0.0.1'");
  EXPECT_EQ(storedValue("system/proxy/https", "port"), "18001");
}

TEST_F(GSettingsProxy, ClearSwitchesOffAndLeavesTheServersInPlace) {
  ASSERT_TRUE(proxy::SetSystemProxy(kSocksPort, kHttpPort));
  ASSERT_TRUE(proxy::ClearSystemProxy());

  EXPECT_EQ(storedValue("system/proxy", "mode"), "'none'");
  EXPECT_EQ(storedValue("system/proxy/socks", "host"), "'127.0.0.1'");
  EXPECT_EQ(storedValue("system/proxy/http", "port"), "18001");
}

TEST_F(GSettingsProxy, ClearWhenNeverSetSucceedsAndWritesNone) {
  ASSERT_EQ(storedValue("system/proxy", "mode"), std::nullopt);
  ASSERT_TRUE(proxy::ClearSystemProxy());
  EXPECT_EQ(storedValue("system/proxy", "mode"), "'none'");
  EXPECT_EQ(storedValue("system/proxy/http", "host"), std::nullopt);
}

TEST_F(GSettingsProxy, SettingsTheUserOwnsStayAsTheyWere) {
  setSetting("org.gnome.system.proxy", "ignore-hosts", "['*.corp.example', '10.0.0.0/8', 'localhost']");
  setSetting("org.gnome.system.proxy", "autoconfig-url", "'http://wpad.corp.example/proxy.pac'");
  setSetting("org.gnome.system.proxy", "use-same-proxy", "false");
  setSetting("org.gnome.system.proxy.ftp", "host", "'ftp-proxy.corp.example'");

  ASSERT_TRUE(proxy::SetSystemProxy(kSocksPort, kHttpPort));
  ASSERT_TRUE(proxy::ClearSystemProxy());

  EXPECT_EQ(getSetting("org.gnome.system.proxy", "ignore-hosts"), "['*.corp.example', '10.0.0.0/8', 'localhost']");
  EXPECT_EQ(storedValue("system/proxy", "ignore-hosts"), "['*.corp.example', '10.0.0.0/8', 'localhost']");
  EXPECT_EQ(getSetting("org.gnome.system.proxy", "autoconfig-url"), "'http://wpad.corp.example/proxy.pac'");
  EXPECT_EQ(getSetting("org.gnome.system.proxy", "use-same-proxy"), "false");
  EXPECT_EQ(getSetting("org.gnome.system.proxy.ftp", "host"), "'ftp-proxy.corp.example'");
}

TEST_F(GSettingsProxy, DefaultBypassListIsNotWrittenOut) {
  ASSERT_TRUE(proxy::SetSystemProxy(kSocksPort, kHttpPort));
  EXPECT_EQ(storedValue("system/proxy", "ignore-hosts"), std::nullopt);
}

class InvalidPort : public proxy_testing::SystemProxyTest,
                    public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(InvalidPort, IsRefusedBeforeAnythingIsWritten) {
  auto [socksPort, httpPort] = GetParam();
  auto result = proxy::SetSystemProxy(socksPort, httpPort);
  ASSERT_FALSE(result);
  int bad = socksPort < 1 || socksPort > 65535 ? socksPort : httpPort;
  EXPECT_EQ(result.error().message(), "设置代理服务器失败: invalid port " + std::to_string(bad));
  EXPECT_EQ(storedValue("system/proxy", "mode"), std::nullopt);
  EXPECT_EQ(storedValue("system/proxy/socks", "host"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Ports, InvalidPort,
                         ::testing::Values(std::pair{0, kHttpPort}, std::pair{kSocksPort, 65536},
                                           std::pair{-1, kHttpPort}, std::pair{kSocksPort, 0}));

struct LeftoverCase {
  const char* name;
  const char* mode;
  const char* socks;  // "host:port"
  const char* http;
  const char* https;
  bool pointsAtUs;
  // Test names (and ctest's) show the case name, not the bytes of the record.
  friend void PrintTo(const LeftoverCase& value, std::ostream* out) { *out << value.name; }
};

class LeftoverProxy : public proxy_testing::SystemProxyTest, public ::testing::WithParamInterface<LeftoverCase> {
 protected:
  static void setServer(const std::string& protocol, const std::string& hostAndPort) {
    if (hostAndPort.empty()) return;
    size_t colon = hostAndPort.rfind(':');
    setSetting("org.gnome.system.proxy." + protocol, "host", "'" + hostAndPort.substr(0, colon) + "'");
    setSetting("org.gnome.system.proxy." + protocol, "port", hostAndPort.substr(colon + 1));
  }
};

TEST_P(LeftoverProxy, IsRecognisedOnlyWhenManualAndAtOurPorts) {
  const LeftoverCase& setting = GetParam();
  setSetting("org.gnome.system.proxy", "mode", std::string("'") + setting.mode + "'");
  setServer("socks", setting.socks);
  setServer("http", setting.http);
  setServer("https", setting.https);

  auto pointing = proxy::IsSystemProxyPointingAt(kSocksPort, kHttpPort);
  ASSERT_TRUE(pointing) << pointing.error().message();
  EXPECT_EQ(*pointing, setting.pointsAtUs);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LeftoverProxy,
    ::testing::Values(
        LeftoverCase{"OurProxyLeftOn", "manual", "127.0.0.1:10081", "127.0.0.1:18001", "127.0.0.1:18001", true},
        LeftoverCase{"OurProxySwitchedOff", "none", "127.0.0.1:10081", "127.0.0.1:18001", "127.0.0.1:18001", false},
        LeftoverCase{"NeverSet", "none", "", "", "", false},
        LeftoverCase{"UsersOwnProxy", "manual", "", "proxy.corp.example:3128", "proxy.corp.example:3128", false},
        LeftoverCase{"LoopbackOnOtherPorts", "manual", "127.0.0.1:1080", "127.0.0.1:8080", "", false},
        LeftoverCase{"OtherHostOnOurPorts", "manual", "10.1.1.1:10081", "10.1.1.1:18001", "", false},
        LeftoverCase{"OnlyHttpsStillOurs", "manual", "", "proxy.corp.example:3128", "127.0.0.1:18001", true},
        LeftoverCase{"OnlySocksStillOurs", "manual", "127.0.0.1:10081", "", "", true},
        LeftoverCase{"AutomaticConfiguration", "auto", "127.0.0.1:10081", "127.0.0.1:18001", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GSettingsProxy, LeftoverFromAKilledClientIsFoundAndCleared) {
  ASSERT_TRUE(proxy::SetSystemProxy(kSocksPort, kHttpPort));
  ASSERT_EQ(proxy::IsSystemProxyPointingAt(kSocksPort, kHttpPort), true);
  ASSERT_TRUE(proxy::ClearSystemProxy());
  EXPECT_EQ(proxy::IsSystemProxyPointingAt(kSocksPort, kHttpPort), false);
}

}  // namespace
