// App's TUN operations with real processes: plover-service in console mode
// runs the stand-in core for the client, the system proxy is the real
// GSettings code on a keyfile.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app_account_support.h"
#include "fixture_core_support.h"
#include "fixtures/core/core_process.h"
#include "integration/service_support.h"
#include "keyfile_settings.h"
#include "mihomo/manager.h"
#include "proxy/system_proxy.h"
#include "support/eventually.h"
#include "support/log_capture.h"

namespace app_testing {
namespace {

using testing_support::ScopedEnv;

keyfile_settings::Environment* const kSettings = keyfile_settings::install();

using testing_support::eventually;

bool proxyPointsAtCore() {
  auto pointing = proxy::IsSystemProxyPointingAt(static_cast<int>(mihomo::kSocksPort),
                                                 static_cast<int>(mihomo::kHTTPPort));
  return pointing && *pointing;
}

mihomo::TUNConfig tunSettings(bool enable) {
  mihomo::TUNConfig settings;
  settings.Enable = enable;
  return settings;
}

class TunOperations : public AppTest {
 protected:
  void SetUp() override {
    useMirrors({mirrorOf(panel_)});
    ASSERT_TRUE(proxy::ClearSystemProxy());
    // The service runs only a core it can trust; the other cases need none.
    std::string core = service_test::trustedCoreProgram();
    if (core.empty()) core = fixture_core::fixtureCoreProgram();
    app_->setCoreManager(mihomo::NewManager(core, app_->configDir()));
    // A client that has been used before: a configuration store and saved settings.
    ASSERT_TRUE(app_->coreManager()->SaveConfig(base::Value(base::Map{{"mode", "rule"}})));
    ASSERT_TRUE(app_->configMgr().SaveUserConfig(config::UserConfig{}));
  }
  void TearDown() override { app_->Disconnect(); }

  std::unique_ptr<service_test::ServiceProcess> startService() {
    return std::make_unique<service_test::ServiceProcess>(mihomo::serviceNameFromEnvironment());
  }
  bool savedChoice() {
    auto saved = app_->configMgr().LoadUserConfig();
    return saved && saved->TUNEnabled;
  }
  bool storedEnable() {
    auto stored = app_->coreManager()->GetTUNConfig();
    return stored && stored->Enable;
  }
  // Signs in; the first node's tag.
  std::string signIn() {
    auto login = app_->Login({.Email = kEmail, .Password = kPassword});
    EXPECT_TRUE(login.Success) << login.Message;
    return login.Data && !login.Data->Nodes.empty() ? login.Data->Nodes.front().Tag : "";
  }

  testing_support::TempDir runtime_;
  // The service's sockets, and none of a real service of this machine.
  ScopedEnv runtimeVariable_{"PLOVER_RUNTIME_DIR", runtime_.path().c_str()};
  fixture_panel::FixturePanelProcess panel_{annScenario()};
};

TEST_F(TunOperations, EnablingWhileDisconnectedStoresTheChoiceAndLeavesTheProxy) {
  auto service = startService();
  ScopedEnv runtime("PLOVER_RUNTIME_DIR", service->runtimeDirectory().c_str());
  auto response = app_->SetTUNConfig(tunSettings(true));
  EXPECT_TRUE(response.Success) << response.Message;
  EXPECT_EQ(response.Message, "TUN 配置已更新");
  EXPECT_FALSE(response.RequiresReconnect);
  EXPECT_TRUE(savedChoice());
  EXPECT_FALSE(proxyPointsAtCore());
  auto read = app_->GetTUNConfig();
  ASSERT_TRUE(read.Success) << read.Message;
  ASSERT_TRUE(read.Config);
  EXPECT_TRUE(read.Config->Enable);
  EXPECT_EQ(toJson(read)["config"].size(), 10u);
}

TEST_F(TunOperations, EnablingWithoutAServiceThatCanBeInstalledFailsButKeepsTheChoice) {
  auto response = app_->SetTUNConfig(tunSettings(true));
  EXPECT_FALSE(response.Success);
  EXPECT_EQ(response.Message, "ERR_SERVICE_MISSING_OR_CORRUPTED");
  EXPECT_TRUE(savedChoice());
  EXPECT_TRUE(storedEnable());
}

TEST_F(TunOperations, PrivilegeMethodsAnswerWithAndWithoutTheService) {
  EXPECT_EQ(app_->CheckTunPermissions(), nlohmann::json({{"success", true}, {"hasPermissions", false}}));
  {
    auto service = startService();
    ScopedEnv runtime("PLOVER_RUNTIME_DIR", service->runtimeDirectory().c_str());
    EXPECT_EQ(app_->CheckTunPermissions(), nlohmann::json({{"success", true}, {"hasPermissions", true}}));
  }
  struct Case {
    nlohmann::json answer;
    nlohmann::json expected;
  };
  for (const Case& c : {
           Case{app_->GrantTunPermissions(), {{"success", true}, {"message", "权限授予成功"}}},
           Case{app_->SetupFirewall(), {{"success", true}, {"message", "防火墙配置成功"}}},
           Case{app_->RestartAsAdmin(true),
                {{"success", false}, {"message", "Windows 服务模式下不需要以管理员身份重启"}}},
           Case{app_->TryInstallService(),
                {{"success", false}, {"message", "服务安装失败，需要管理员权限。请重新安装应用程序。"}}},
       }) {
    EXPECT_EQ(c.answer, c.expected);
  }
}

TEST(TunOperationsWithoutManager, EveryMethodSaysSo) {
  client::App app(config::AppConfig{}, testing_support::TempDir().path());
  const nlohmann::json noManager{{"success", false}, {"message", "Mihomo 管理器未初始化"}};
  EXPECT_EQ(app.GetTUNConfig().Message, "Mihomo 管理器未初始化");
  EXPECT_EQ(app.SetTUNConfig(tunSettings(true)).Message, "Mihomo 管理器未初始化");
  EXPECT_EQ(app.CheckTunPermissions(),
            nlohmann::json({{"success", false}, {"message", "Mihomo 管理器未初始化"}, {"hasPermissions", false}}));
  for (const nlohmann::json& answer : {app.GrantTunPermissions(), app.SetupFirewall(), app.TryInstallService()}) {
    EXPECT_EQ(answer, noManager);
  }
  EXPECT_FALSE(app.restoreTunState());
}

TEST_F(TunOperations, StartUpAlignsTheStoredSettingsWithTheSavedChoice) {
  struct Case {
    const char* name;
    bool savedChoice;
    bool storedBefore;
    bool servicePresent;
    bool storedAfter;
    bool followUp;
  };
  for (const Case& c : {Case{"restored_when_the_service_runs", true, false, true, true, true},
                        Case{"untouched_without_the_service", true, false, false, false, false},
                        Case{"switched_off_when_the_user_chose_off", false, true, false, false, true}}) {
    auto saved = app_->configMgr().LoadUserConfig().value_or(config::UserConfig{});
    saved.TUNEnabled = c.savedChoice;
    ASSERT_TRUE(app_->configMgr().SaveUserConfig(saved));
    ASSERT_TRUE(app_->coreManager()->SetTUNConfig(tunSettings(c.storedBefore)));
    std::unique_ptr<service_test::ServiceProcess> service;
    std::optional<ScopedEnv> runtime;
    if (c.servicePresent) {
      service = startService();
      runtime.emplace("PLOVER_RUNTIME_DIR", service->runtimeDirectory().c_str());
    }
    EXPECT_EQ(app_->restoreTunState(), c.followUp) << c.name;
    EXPECT_EQ(storedEnable(), c.storedAfter) << c.name;
  }
}

// GET through the core's HTTP port: the connection makes the core log a line.
void pokeCore() {
  int fd = fixture_core_test::connectLoopback(static_cast<int>(mihomo::kHTTPPort));
  if (fd < 0) return;
  fixture_core_test::sendText(fd, "GET http://127.0.0.1:9/ HTTP/1.1\r\nHost: 127.0.0.1:9\r\nConnection: close\r\n\r\n");
  fixture_core_test::receiveAll(fd);
  ::close(fd);
}

TEST_F(TunOperations, ConnectsInTunModeThroughTheService) {
  if (std::string reason = service_test::untrustedCoreReason(); !reason.empty()) GTEST_SKIP() << reason;
  auto service = startService();
  ScopedEnv runtime("PLOVER_RUNTIME_DIR", service->runtimeDirectory().c_str());
  testing_support::LogCapture log;
  const std::string tag = signIn();
  ASSERT_TRUE(app_->SetTUNConfig(tunSettings(true)).Success);

  auto connected = app_->Connect({.NodeTag = tag, .Mode = "rule"});
  ASSERT_TRUE(connected.Success) << connected.Message;
  std::vector<pid_t> cores = service->children();
  ASSERT_EQ(cores.size(), 1u) << "the core runs under the service";
  EXPECT_EQ(app_->GetStatus()["mihomo_status"], 0) << "the client holds no core of its own";
  EXPECT_FALSE(proxyPointsAtCore()) << "TUN and the system proxy exclude each other";
  EXPECT_TRUE(eventually([&] {
    pokeCore();
    return log.contains("[Mihomo Kernel] ");
  })) << log.text();

  auto reconnected = app_->Connect({.NodeTag = tag, .Mode = "global"});
  ASSERT_TRUE(reconnected.Success) << reconnected.Message;
  std::vector<pid_t> replaced = service->children();
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_NE(replaced, cores) << "a new connect replaces the service's core";
  EXPECT_TRUE(service_test::waitUntilGone(cores.front()));

  auto disconnected = app_->Disconnect();
  EXPECT_TRUE(disconnected.Success);
  EXPECT_TRUE(service_test::waitUntilGone(replaced.front())) << "the stop went to the service";
}

TEST_F(TunOperations, SwitchingWhileConnectedMovesTheSystemProxy) {
  auto service = startService();
  ScopedEnv runtime("PLOVER_RUNTIME_DIR", service->runtimeDirectory().c_str());
  auto connected = app_->Connect({.NodeTag = signIn(), .Mode = "rule"});
  ASSERT_TRUE(connected.Success) << connected.Message;
  ASSERT_TRUE(proxyPointsAtCore());

  auto enabled = app_->SetTUNConfig(tunSettings(true));
  EXPECT_TRUE(enabled.Success) << enabled.Message;
  EXPECT_TRUE(enabled.RequiresReconnect);
  EXPECT_EQ(enabled.Message, "TUN 配置已更新，需要重新连接以应用配置");
  EXPECT_FALSE(proxyPointsAtCore());

  auto again = app_->SetTUNConfig(tunSettings(true));
  EXPECT_FALSE(again.RequiresReconnect) << "the same settings twice";
  EXPECT_FALSE(proxyPointsAtCore());

  auto disabled = app_->SetTUNConfig(tunSettings(false));
  EXPECT_TRUE(disabled.RequiresReconnect);
  EXPECT_TRUE(proxyPointsAtCore());
}

// The core runs under the service in TUN mode, so it is no child of the
// client: its end reaches the client as the end of the service's log
// stream, and the connection ends as when a core of its own dies.
TEST_F(TunOperations, CoreKilledUnderTheServiceEndsTheConnection) {
  if (std::string reason = service_test::untrustedCoreReason(); !reason.empty()) GTEST_SKIP() << reason;
  auto service = startService();
  ScopedEnv runtime("PLOVER_RUNTIME_DIR", service->runtimeDirectory().c_str());
  const std::string tag = signIn();
  ASSERT_TRUE(app_->SetTUNConfig(tunSettings(true)).Success);
  auto connected = app_->Connect({.NodeTag = tag, .Mode = "rule"});
  ASSERT_TRUE(connected.Success) << connected.Message;
  const std::vector<pid_t> cores = service->children();
  ASSERT_EQ(cores.size(), 1u);
  // What a killed client left behind would point here too; the watch clears it.
  ASSERT_TRUE(proxy::SetSystemProxy(static_cast<int>(mihomo::kSocksPort), static_cast<int>(mihomo::kHTTPPort)));
  testing_support::LogCapture log;
  ASSERT_EQ(::kill(cores.front(), SIGKILL), 0);

  EXPECT_TRUE(eventually([&] { return app_->GetStatus()["connected"] == false; })) << log.text();
  auto status = app_->GetStatus();
  EXPECT_EQ(status["disconnect_reason"], "core_exited");
  EXPECT_EQ(status["connected_since"], 0);
  EXPECT_FALSE(proxyPointsAtCore());
  EXPECT_TRUE(log.contains("[APP] ⚠️ 内核进程意外退出")) << log.text();

  // The next connect's core is watched afresh: the dead one's end does not
  // end it.
  auto again = app_->Connect({.NodeTag = tag, .Mode = "rule"});
  ASSERT_TRUE(again.Success) << again.Message;
  std::this_thread::sleep_for(std::chrono::seconds(1));  // two rounds of the watch
  status = app_->GetStatus();
  EXPECT_EQ(status["connected"], true);
  EXPECT_FALSE(status.contains("disconnect_reason"));
}

}  // namespace
}  // namespace app_testing
