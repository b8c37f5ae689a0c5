// Node tests of App against loopback stand-ins for nodes, directly and
// through the bridge, where the page fires one test per node at once.

#include <gtest/gtest.h>

#include <map>

#include "client/app.h"
#include "client/bridge/app_bindings.h"
#include "client/bridge/server.h"
#include "mihomo/manager.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"
#include "support/node_endpoints.h"
#include "support/temp_dir.h"
#include "unit/bridge/bridge_client.h"

namespace {

using testing_support::GreetingServer;
using testing_support::TempDir;
using testing_support::TlsTestServer;
using testing_support::UnansweredPort;

class NodeTests : public ::testing::Test {
 protected:
  TempDir home_;
  client::App app_{config::AppConfig{.AppName = "Korvath VPN", .Version = "3.0.4"}, home_.file(".korvath-vpn")};
};

struct DirectCase {
  const char* name;
  int (*port)(const TlsTestServer&, const GreetingServer&, const GreetingServer&, const UnansweredPort&,
              const testing_support::RefusingPort&);
  bool success;
  const char* message;  // exact, or the beginning when it ends in "*"
  bool hasDelay;  // a measured time may be given (0 ms on loopback is left out)
};

// Without a core (or with a manager whose core is not running) the test
// falls back to a direct TCP connect plus TLS handshake.
TEST_F(NodeTests, RealConnectFallsBackToDirectProbe) {
  TlsTestServer tls;
  GreetingServer closesAtOnce;
  GreetingServer speaksHttp("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  UnansweredPort silent;
  testing_support::RefusingPort refusing;
  const DirectCase cases[] = {
      {"tls", [](auto& t, auto&, auto&, auto&, auto&) { return t.port(); }, true, "ok", true},
      {"closes", [](auto&, auto& c, auto&, auto&, auto&) { return c.port(); }, true, "tcp_ok_tls_failed", true},
      {"not tls", [](auto&, auto&, auto& h, auto&, auto&) { return h.port(); }, true, "tcp_ok_tls_failed: *", true},
      {"silent", [](auto&, auto&, auto&, auto& s, auto&) { return s.port(); }, false, "timeout", false},
      {"refused", [](auto&, auto&, auto&, auto&, auto& r) { return r.port(); }, false, "tcp dial failed: *", false},
  };
  for (bool withManager : {false, true}) {
    if (withManager) app_.setCoreManager(mihomo::NewManager("", home_.file(".korvath-vpn")));
    for (const DirectCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (withManager ? " with a stopped core" : " without a core manager"));
      auto result = app_.TestNodeRealConnect(
          {.Tag = "node", .Address = "127.0.0.1", .Port = c.port(tls, closesAtOnce, speaksHttp, silent, refusing),
           .TimeoutMs = 500});
      EXPECT_EQ(result.Success, c.success);
      std::string expected = c.message;
      if (expected.ends_with('*')) {
        EXPECT_TRUE(result.Message.starts_with(expected.substr(0, expected.size() - 1))) << result.Message;
        EXPECT_GT(result.Message.size(), expected.size());
      } else {
        EXPECT_EQ(result.Message, expected);
      }
      if (!c.hasDelay) {
        EXPECT_EQ(result.DelayMs, 0);
      }
      EXPECT_GE(result.DelayMs, 0);
      EXPECT_EQ(client::toJson(result).contains("delay_ms"), result.DelayMs != 0);
    }
  }
  EXPECT_GE(tls.handshakes(), 2);
}

TEST_F(NodeTests, TcpingNeedsARunningCore) {
  auto withoutManager = app_.TestNodeTCPing({.Tag = "node"});
  EXPECT_FALSE(withoutManager.Success);
  EXPECT_EQ(withoutManager.Message, "需要启动代理");

  // A manager whose controller port refuses connections: no core listening.
  testing_support::RefusingPort refusing;
  auto manager = std::shared_ptr<mihomo::Manager>(mihomo::NewManager("", home_.file(".korvath-vpn")));
  manager->SetAPIConfig(refusing.port(), "");
  app_.setCoreManager(manager);
  auto withoutCore = app_.TestNodeTCPing({.Tag = "node", .TimeoutMs = 300});
  EXPECT_FALSE(withoutCore.Success);
  EXPECT_EQ(withoutCore.Message, "需要启动代理");
}

TEST_F(NodeTests, PingIpChecksPort53AndBracketsIpv6) {
  testing_support::LogCapture log;
  auto ipv6 = app_.PingIP("::1");
  EXPECT_TRUE(log.contains("[Network] 📡 正在检测连接: [::1]:53 (TCP)")) << log.text();
  ASSERT_TRUE(ipv6.contains("success") && ipv6.contains("message"));
  if (!ipv6["success"].get<bool>()) {
    EXPECT_TRUE(ipv6["message"].get<std::string>().starts_with("connection failed: ")) << ipv6.dump();
  }
  // Nothing listens on port 53 of this loopback address.
  auto closed = app_.PingIP("127.0.0.77");
  EXPECT_EQ(closed["success"], false);
  EXPECT_TRUE(closed["message"].get<std::string>().starts_with("connection failed: ")) << closed.dump();
  EXPECT_TRUE(log.contains("[Network] ❌ 连接失败 (127.0.0.77:53): "));
}

// The page tests every node at once over its WebSocket: 200 tests against
// answering and silent nodes all come back with the right verdicts.
TEST_F(NodeTests, TwoHundredConcurrentRealConnectsThroughTheBridge) {
  TlsTestServer answering;
  UnansweredPort silent;
  client::bridge::MethodRegistry methods;
  client::bridge::registerAppMethods(methods, app_);
  client::bridge::Server server(methods, client::bridge::PageBundle({}));
  ASSERT_TRUE(server.start());
  bridge_testing::BridgeSocket socket(server.port(), server.token());

  constexpr int kCalls = 200;
  for (int id = 0; id < kCalls; ++id) {
    const int port = id % 2 == 0 ? answering.port() : silent.port();
    socket.send(id, "TestNodeRealConnect",
                {{"tag", "node-" + std::to_string(id)}, {"address", "127.0.0.1"}, {"port", port}, {"timeout_ms", 2000}});
  }
  std::map<int, nlohmann::json> answers;
  for (int i = 0; i < kCalls; ++i) {
    auto answer = socket.receive();
    answers[answer["id"].get<int>()] = answer["result"];
  }
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(kCalls));
  for (const auto& [id, result] : answers) {
    SCOPED_TRACE(id);
    if (id % 2 == 0) {
      EXPECT_EQ(result["success"], true);
      EXPECT_EQ(result["message"], "ok");
      EXPECT_GE(result.value("delay_ms", std::int64_t{0}), 0);
    } else {
      EXPECT_EQ(result, nlohmann::json({{"success", false}, {"message", "timeout"}}));
    }
  }
  server.stop();
}

}  // namespace
