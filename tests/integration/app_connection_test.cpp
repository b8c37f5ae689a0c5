// App's connection operations end to end with real processes: the fixture
// panel serves a subscription whose node is a local server, the stand-in
// core carries traffic on the client's fixed ports, and the system proxy is
// the real GSettings code on a keyfile in a temporary configuration folder.

#include <fmt/format.h>
#include <signal.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app_account_support.h"
#include "base/files.h"
#include "fixture_core_support.h"
#include "fixtures/core/core_process.h"
#include "keyfile_settings.h"
#include "mihomo/manager.h"
#include "platform/child_process.h"
#include "proxy/system_proxy.h"
#include "rules/downloader.h"
#include "support/eventually.h"
#include "support/log_capture.h"

namespace app_testing {
namespace {

using fixture_core_test::OriginServer;
using fixture_panel::FixturePanelProcess;

keyfile_settings::Environment* const kSettings = keyfile_settings::install();

using testing_support::eventually;

nlohmann::json scenarioWithNodeAt(int nodePort) {
  auto scenario = annScenario();
  scenario["accounts"][0]["clash_meta"] = fmt::format(
      "proxies:\n"
      "  - {{name: Local 01, type: ss, server: 127.0.0.1, port: {}, cipher: aes-128-gcm, password: x}}\n"
      "proxy-groups:\n  - {{name: 节点选择, type: select, proxies: [Local 01]}}\n"
      "rules:\n  - MATCH,节点选择\n",
      nodePort);
  return scenario;
}

// GET /hello of the origin through the core's HTTP port.
std::string throughHttpProxy(int originPort) {
  int fd = fixture_core_test::connectLoopback(static_cast<int>(mihomo::kHTTPPort));
  if (fd < 0) return "";
  fixture_core_test::sendText(fd, fmt::format("GET http://127.0.0.1:{}/hello HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n"
                                              "Connection: close\r\n\r\n",
                                              originPort, originPort));
  std::string answer = fixture_core_test::receiveAll(fd);
  ::close(fd);
  return answer;
}

// GET /hello of the origin through a SOCKS5 CONNECT on the core's SOCKS port.
std::string throughSocks5(int originPort) {
  int fd = fixture_core_test::connectLoopback(static_cast<int>(mihomo::kSocksPort));
  if (fd < 0) return "";
  fixture_core_test::sendText(fd, std::string("\x05\x01\x00", 3));
  std::string methods = fixture_core_test::receiveBytes(fd, 2);
  std::string connect("\x05\x01\x00\x01\x7f\x00\x00\x01", 8);
  connect.push_back(static_cast<char>(originPort >> 8));
  connect.push_back(static_cast<char>(originPort & 0xff));
  fixture_core_test::sendText(fd, connect);
  std::string reply = fixture_core_test::receiveBytes(fd, 10);
  fixture_core_test::sendText(fd, "GET /hello HTTP/1.0\r\nHost: origin\r\n\r\n");
  std::string answer = fixture_core_test::receiveAll(fd);
  ::close(fd);
  return methods == std::string("\x05\x00", 2) && reply.size() == 10 && reply[1] == 0 ? answer : "";
}

std::int64_t unixTimeMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool proxyPointsAtCore() {
  auto pointing = proxy::IsSystemProxyPointingAt(static_cast<int>(mihomo::kSocksPort),
                                                 static_cast<int>(mihomo::kHTTPPort));
  return pointing && *pointing;
}

class ConnectionOperations : public AppTest {
 protected:
  void SetUp() override {
    useMirrors({mirrorOf(panel_)});
    ASSERT_TRUE(proxy::ClearSystemProxy());
  }
  void TearDown() override { app_->Disconnect(); }

  void installCore(const std::string& program) {
    app_->setCoreManager(mihomo::NewManager(program, app_->configDir()));
    app_->setRulesDownloader(std::make_shared<rules::Downloader>(rules::NewDownloader(app_->configDir())));
  }
  std::string signInForTag() {
    auto login = app_->Login({.Email = kEmail, .Password = kPassword});
    EXPECT_TRUE(login.Success) << login.Message;
    if (!login.Data || login.Data->Nodes.empty()) return "";
    return login.Data->Nodes.front().Tag;
  }

  OriginServer origin_;
  FixturePanelProcess panel_{scenarioWithNodeAt(origin_.port())};
};

TEST_F(ConnectionOperations, ConnectCarriesTrafficUntilDisconnect) {
  installCore(fixture_core::fixtureCoreProgram());
  const std::string tag = signInForTag();
  ASSERT_EQ(tag, "Local 01");

  const std::int64_t beforeConnect = unixTimeMs();
  auto connected = app_->Connect({.NodeTag = tag, .Mode = "rule"});
  const std::int64_t afterConnect = unixTimeMs();
  ASSERT_TRUE(connected.Success) << connected.Message;
  EXPECT_EQ(connected.Message, "连接成功");
  std::string viaHttp;
  EXPECT_TRUE(eventually([&] { return (viaHttp = throughHttpProxy(origin_.port())).find("hello from origin") !=
                                      std::string::npos; }))
      << viaHttp;
  EXPECT_NE(throughSocks5(origin_.port()).find("hello from origin"), std::string::npos);
  EXPECT_TRUE(proxyPointsAtCore());
  auto keyfile = base::readFile(kSettings->keyfile());
  ASSERT_TRUE(keyfile);
  EXPECT_NE(keyfile->find("mode='manual'"), std::string::npos) << *keyfile;
  auto status = app_->GetStatus();
  const std::int64_t connectedSince = status.value("connected_since", std::int64_t{0});
  EXPECT_GE(connectedSince, beforeConnect);
  EXPECT_LE(connectedSince, afterConnect);
  EXPECT_EQ(status, nlohmann::json({{"connected", true}, {"current_node", tag}, {"mode", "rule"},
                                    {"mihomo_status", 1}, {"connected_since", connectedSince}}));
  auto saved = app_->configMgr().LoadUserConfig();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->LastNode, tag);
  EXPECT_EQ(saved->ProxyMode, "rule");

  // The node through the core's own delay test.
  auto tcping = app_->TestNodeTCPing({.Tag = tag, .TimeoutMs = 2000});
  EXPECT_TRUE(tcping.Success) << tcping.Message;
  EXPECT_EQ(tcping.Message, "ok");
  auto unknown = app_->TestNodeTCPing({.Tag = "nobody", .TimeoutMs = 2000});
  EXPECT_TRUE(unknown.Message.starts_with("测试失败: ") && unknown.Message.find("HTTP 404") != std::string::npos)
      << unknown.Message;

  // A mode switch lands in the store only; the page reconnects to apply it.
  auto switched = app_->SwitchMode({.Mode = "global"});
  EXPECT_FALSE(switched.Success);
  EXPECT_EQ(switched.Message, "切换模式失败: 需要重启 Mihomo 加载新配置");
  auto stored = app_->coreManager()->loadDataConfig();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->get("mode"), base::Value("global"));
  EXPECT_EQ(app_->GetStatus()["mode"], "rule");

  const auto before = platform::findProcessesNamed("mihomo");
  EXPECT_EQ(app_->GetStatus()["connected_since"], connectedSince) << "unchanged while the connection lasts";
  const std::int64_t beforeRestart = unixTimeMs();
  auto restarted = app_->RestartCore();
  ASSERT_TRUE(restarted.Success) << restarted.Message;
  EXPECT_GE(app_->GetStatus()["connected_since"].get<std::int64_t>(), beforeRestart) << "a new connection";
  const auto after = platform::findProcessesNamed("mihomo");
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(before.front(), after.front());
  EXPECT_TRUE(eventually([&] { return throughHttpProxy(origin_.port()).find("hello from origin") != std::string::npos; }));

  auto disconnected = app_->Disconnect();
  EXPECT_TRUE(disconnected.Success);
  EXPECT_EQ(disconnected.Message, "已断开连接");
  EXPECT_FALSE(proxyPointsAtCore());
  EXPECT_TRUE(platform::findProcessesNamed("mihomo").empty());
  EXPECT_EQ(app_->GetStatus(), nlohmann::json({{"connected", false}, {"current_node", ""}, {"mode", "rule"},
                                               {"mihomo_status", 0}, {"connected_since", 0}}));
  EXPECT_EQ(app_->RestartCore().Message, "当前未连接任何节点，无法重启内核");
}

// Fetches from the origin through the core's HTTP port over and over until destroyed.
class BusyProxy {
 public:
  explicit BusyProxy(int originPort)
      : thread_([this, originPort] {
          while (!stop_) throughHttpProxy(originPort);
        }) {}
  ~BusyProxy() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(ConnectionOperations, TrafficRateShowsWhatTheProxyPortsCarry) {
  EXPECT_EQ(app_->GetTrafficRate(), nlohmann::json({{"success", false}, {"message", "Mihomo 管理器未初始化"}}));
  installCore(fixture_core::fixtureCoreProgram());
  const nlohmann::json notConnected = {{"success", false}, {"message", "未连接，暂无实时流量"}};
  EXPECT_EQ(app_->GetTrafficRate(), notConnected);

  const std::string tag = signInForTag();
  auto connected = app_->Connect({.NodeTag = tag, .Mode = "rule"});
  ASSERT_TRUE(connected.Success) << connected.Message;
  nlohmann::json rate;
  {
    BusyProxy busy(origin_.port());
    // Each answer covers one whole second of the core's counts.
    EXPECT_TRUE(eventually([&] {
      rate = app_->GetTrafficRate();
      return rate.value("up", 0) > 0 && rate.value("down", 0) > 0;
    })) << rate;
  }
  EXPECT_EQ(rate["success"], true);
  EXPECT_EQ(rate.size(), 3u) << rate;

  app_->Disconnect();
  EXPECT_EQ(app_->GetTrafficRate(), notConnected);
}

// The subscription's template opens the proxy to the network; the running
// core keeps it on loopback until the user allows LAN connections.
TEST_F(ConnectionOperations, LanAccessFollowsTheUserSetting) {
  installCore(fixture_core::fixtureCoreProgram());
  const std::string tag = signInForTag();
  for (bool allow : {false, true}) {
    SCOPED_TRACE(allow);
    ASSERT_EQ(app_->SetAllowLAN(allow)["success"], true);
    auto connected = app_->Connect({.NodeTag = tag, .Mode = "rule"});
    ASSERT_TRUE(connected.Success) << connected.Message;
    auto running = app_->coreManager()->GetAPIClient()->GetConfig();
    ASSERT_TRUE(running) << running.error().message();
    EXPECT_EQ(running->get("allow-lan"), base::Value(allow));
    EXPECT_EQ(running->get("bind-address"), base::Value(allow ? "*" : "127.0.0.1"));
    app_->Disconnect();
  }
}

// A start at login connects only when the saved settings sign in by
// themselves and name a node; it signs in with the saved login first.
TEST_F(ConnectionOperations, AStartAtLoginConnectsThroughTheLastNodeInTheLastMode) {
  installCore(fixture_core::fixtureCoreProgram());
  const config::UserConfig automatic{.Email = kEmail, .Password = kPassword, .RememberMe = true, .AutoConnect = true,
                                     .LastNode = "Local 01", .ProxyMode = "GLOBAL"};
  auto with = [&](auto change) {
    config::UserConfig saved = automatic;
    change(saved);
    return saved;
  };
  struct Case {
    const char* what;
    bool startedAtLogin;
    config::UserConfig saved;
    bool pageSignsInFirst;  // the hidden page's own automatic sign-in, which saves the session's mode
    bool connects;
  };
  const Case cases[] = {
      {"an ordinary start", false, automatic, false, false},
      {"no automatic sign-in", true, with([](auto& s) { s.AutoConnect = false; }), false, false},
      {"not remembered", true, with([](auto& s) { s.RememberMe = false; }), false, false},
      {"no saved password", true, with([](auto& s) { s.Password.clear(); }), false, false},
      {"no last node", true, with([](auto& s) { s.LastNode.clear(); }), false, false},
      {"all there", true, automatic, false, true},
      {"all there, the page signed in first", true, automatic, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(app_->configMgr().SaveUserConfig(c.saved));
    app_->setStartedAtLogin(c.startedAtLogin);
    const size_t signInsBefore = panel_.requestsTo("/api/v1/passport/auth/login").size();
    if (c.pageSignsInFirst) {
      ASSERT_TRUE(app_->Login({.Email = kEmail, .RememberMe = true}).Success);
    }
    app_->connectAtLogin();
    const auto status = app_->GetStatus();
    EXPECT_EQ(status["connected"], c.connects) << status;
    EXPECT_EQ(panel_.requestsTo("/api/v1/passport/auth/login").size() - signInsBefore, c.connects ? 1u : 0u)
        << "one sign-in, by whoever came first";
    if (!c.connects) continue;
    EXPECT_EQ(status["current_node"], "Local 01");
    EXPECT_EQ(status["mode"], "GLOBAL");
    EXPECT_TRUE(proxyPointsAtCore());
    EXPECT_NE(throughHttpProxy(origin_.port()).find("hello from origin"), std::string::npos);
    // The sign-in rewrote the saved settings; the connect puts node and mode back for the next login.
    const auto saved = app_->configMgr().LoadUserConfig().value();
    EXPECT_EQ(saved.LastNode, "Local 01");
    EXPECT_EQ(saved.ProxyMode, "GLOBAL");
    EXPECT_TRUE(saved.AutoConnect && saved.RememberMe);
    app_->Disconnect();
  }
}

// A quit that came first leaves nothing running behind the program's back.
TEST_F(ConnectionOperations, AStartAtLoginAfterAQuitConnectsNothing) {
  installCore(fixture_core::fixtureCoreProgram());
  ASSERT_TRUE(app_->configMgr().SaveUserConfig({.Email = kEmail, .Password = kPassword, .RememberMe = true,
                                                .AutoConnect = true, .LastNode = "Local 01", .ProxyMode = "RULE"}));
  app_->setStartedAtLogin(true);
  app_->Quit();
  app_->connectAtLogin();
  EXPECT_EQ(app_->GetStatus()["connected"], false);
  EXPECT_FALSE(proxyPointsAtCore());
}

TEST_F(ConnectionOperations, SignOutEndsTheConnectionTime) {
  installCore(fixture_core::fixtureCoreProgram());
  auto connected = app_->Connect({.NodeTag = signInForTag(), .Mode = "rule"});
  ASSERT_TRUE(connected.Success) << connected.Message;
  EXPECT_GT(app_->GetStatus()["connected_since"].get<std::int64_t>(), 0);
  app_->Logout();
  auto status = app_->GetStatus();
  EXPECT_EQ(status["connected"], false);
  EXPECT_EQ(status["connected_since"], 0);
}

// A core that dies while connected (crash, kill, out of memory) must not
// leave the system proxy pointing at its dead port.
TEST_F(ConnectionOperations, ACoreKilledWhileConnectedEndsTheConnectionAndClearsTheProxy) {
  installCore(fixture_core::fixtureCoreProgram());
  auto connected = app_->Connect({.NodeTag = signInForTag(), .Mode = "rule"});
  ASSERT_TRUE(connected.Success) << connected.Message;
  ASSERT_TRUE(proxyPointsAtCore());
  const auto cores = platform::findProcessesNamed(mihomo::kCoreProgramName);
  ASSERT_EQ(cores.size(), 1u);
  testing_support::LogCapture logs;
  ASSERT_EQ(::kill(cores.front(), SIGKILL), 0);

  // The watch clears the proxy first and then the status: once the status
  // says disconnected, both are done.
  EXPECT_TRUE(eventually([&] { return app_->GetStatus()["connected"] == false; })) << logs.text();
  EXPECT_FALSE(proxyPointsAtCore()) << "the proxy still points at the dead core";
  EXPECT_TRUE(logs.contains("[APP] ⚠️ 内核进程意外退出")) << logs.text();
  auto status = app_->GetStatus();
  EXPECT_EQ(status["connected"], false);
  EXPECT_EQ(status["mihomo_status"], 0);
  EXPECT_EQ(status["connected_since"], 0);
  EXPECT_EQ(status["disconnect_reason"], "core_exited");

  // The next connect starts afresh, without the old reason.
  auto again = app_->Connect({.NodeTag = "Local 01", .Mode = "rule"});
  ASSERT_TRUE(again.Success) << again.Message;
  EXPECT_FALSE(app_->GetStatus().contains("disconnect_reason"));
}

struct BrokenCore {
  const char* name;
  const char* script;  // body of a program named mihomo; nullptr: no program at all
  const char* reason;
};

TEST_F(ConnectionOperations, CoreThatCannotRunLeavesNoProxy) {
  const BrokenCore cases[] = {
      {"missing", nullptr, "no such file or directory"},
      {"exits at once", "#!/bin/sh\necho 'level=fatal msg=\"Parse config error\"' >&2\nexit 1\n", "exit status 1"},
      {"never opens its controller", "#!/bin/sh\ncat > /dev/null\nsleep 30\n", "内核控制器在 5000 毫秒内未应答"},
  };
  const std::string tag = signInForTag();
  for (const BrokenCore& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir bin;
    if (c.script) {
      ASSERT_TRUE(base::writeFileAtomic(bin.file("mihomo"), c.script, 0755));
    }
    installCore(bin.file("mihomo"));
    auto connected = app_->Connect({.NodeTag = tag, .Mode = "rule"});
    EXPECT_FALSE(connected.Success);
    EXPECT_TRUE(connected.Message.starts_with("启动 Mihomo 失败: 启动 mihomo 失败: ")) << connected.Message;
    EXPECT_NE(connected.Message.find(c.reason), std::string::npos) << connected.Message;
    EXPECT_FALSE(proxyPointsAtCore());
    EXPECT_EQ(app_->GetStatus()["connected"], false);
  }
}

TEST_F(ConnectionOperations, RefusalsBeforeAnyCore) {
  installCore(fixture_core::fixtureCoreProgram());
  EXPECT_EQ(app_->Connect({.NodeTag = "x", .Mode = "rule"}).Message, "请先登录并获取配置");
  const std::pair<const char*, const char*> switches[] = {
      {"auto", "不支持的模式: auto"},
      {"global", "未连接，请先连接后再切换模式"},
  };
  for (const auto& [mode, message] : switches) {
    auto result = app_->SwitchMode({.Mode = mode});
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(result.Message, message);
  }
  auto disconnected = app_->Disconnect();  // nothing runs: still a success
  EXPECT_EQ(disconnected.Message, "已断开连接");
}

TEST_F(ConnectionOperations, RuleFilesRoundTrip) {
  auto without = app_->GetRuleFile({.ProfileID = "default"});
  EXPECT_EQ(without.Message, "Mihomo 管理器未初始化");
  EXPECT_EQ(app_->SetRuleFile({.ProfileID = "default"}).Message, "Mihomo 管理器未初始化");

  installCore(fixture_core::fixtureCoreProgram());
  client::RuleFileRecord file{.Prepend = {"DOMAIN,a.example,DIRECT"}, .Delete = {"MATCH,节点选择"}};
  auto saved = app_->SetRuleFile({.ProfileID = "default", .RuleFile = file});
  ASSERT_TRUE(saved.Success) << saved.Message;
  EXPECT_EQ(saved.Message, "保存成功");
  auto loaded = app_->GetRuleFile({.ProfileID = "default"});
  ASSERT_TRUE(loaded.Success) << loaded.Message;
  EXPECT_EQ(client::toJson(loaded),
            nlohmann::json({{"success", true}, {"message", "获取成功"},
                            {"data", {{"prepend", {"DOMAIN,a.example,DIRECT"}}, {"delete", {"MATCH,节点选择"}}}}}));
}

}  // namespace
}  // namespace app_testing
