// The core manager's controller client and mode switch against the stand-in
// core, started as a real process on free loopback ports.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "base/files.h"
#include "base/yaml.h"
#include "fixture_core_support.h"
#include "mihomo/api_client.h"
#include "mihomo/manager.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"
#include "unit/mihomo/yaml_literal.h"

namespace {

using fixture_core_test::OriginServer;
using fixture_core_test::RunningCore;
using testing_support::ScopedEnv;

std::string nodesAndRules(int reachablePort, int refusingPort) {
  return fmt::format(R"(proxies:
  - {{name: "香港 01", type: ss, server: 127.0.0.1, port: {}, cipher: aes-128-gcm, password: x}}
  - {{name: "a/b c", type: ss, server: 127.0.0.1, port: {}, cipher: aes-128-gcm, password: x}}
proxy-groups:
  - {{name: Pick, type: select, proxies: ["香港 01", "a/b c"]}}
rules:
  - DOMAIN,a.example,Pick
  - MATCH,Pick
)",
                     reachablePort, refusingPort);
}

class CoreController : public ::testing::Test {
 protected:
  OriginServer origin_;
  testing_support::RefusingPort refusing_;
  RunningCore core_{nodesAndRules(origin_.port(), refusing_.port())};
  mihomo::APIClient client_{mihomo::apiBaseURL(core_.ports().controller), core_.secret()};
};

TEST_F(CoreController, VersionAndRunningSettings) {
  ASSERT_TRUE(client_.WaitForAPI(std::chrono::seconds(5)));
  auto version = client_.GetVersion();
  ASSERT_TRUE(version) << version.error().message();
  EXPECT_TRUE(version->get("version").isString());

  auto config = client_.GetConfig();
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(config->get("mode"), base::Value("rule"));
  EXPECT_EQ(config->get("port"), base::Value(core_.ports().http));
  EXPECT_FALSE(config->contains("rules"));
  EXPECT_FALSE(config->contains("proxy-groups"));
}

TEST_F(CoreController, WrongSecretIsRefused) {
  mihomo::APIClient wrong(mihomo::apiBaseURL(core_.ports().controller), "wrong");
  auto config = wrong.GetConfig();
  ASSERT_FALSE(config);
  EXPECT_TRUE(config.error().message().starts_with(R"(获取配置失败: HTTP 401, {"message":"Unauthorized"})"))
      << config.error().message();
}

TEST_F(CoreController, DelayTestOfNodesByEncodedName) {
  auto reachable = client_.ProxyDelay("香港 01", "", 2000);
  ASSERT_TRUE(reachable) << reachable.error().message();
  EXPECT_GT(reachable->get("delay").asInt(), 0);

  auto refused = client_.ProxyDelay("a/b c", "", 2000);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("测试延迟失败: HTTP 503, ")) << refused.error().message();

  auto unknown = client_.ProxyDelay("gone", "", 2000);
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().message().starts_with("测试延迟失败: HTTP 404, ")) << unknown.error().message();
}

TEST_F(CoreController, PatchAndReloadAreAnsweredWithNoContent) {
  ASSERT_TRUE(client_.PatchConfig(base::parseYaml("{mode: global}").value()));
  EXPECT_EQ(client_.GetConfig().value().get("mode"), base::Value("global"));
  auto refused = client_.PatchConfig(base::parseYaml("{mode: sideways}").value());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message().starts_with("更新配置失败: HTTP 400, ")) << refused.error().message();
  // A file in the core's home directory, as the real core only loads those.
  std::string file = core_.process().home() + "/reload.yaml";
  std::string text = fixture_core_test::configYaml(core_.ports(), core_.secret());
  text.replace(text.find("mode: rule"), 10, "mode: direct");
  ASSERT_TRUE(base::writeFileAtomic(file, text, 0644));
  auto reloaded = client_.ReloadConfig(file, true);
  ASSERT_TRUE(reloaded) << reloaded.error().message();
  EXPECT_EQ(client_.GetConfig().value().get("mode"), base::Value("direct"));
  auto outside = client_.ReloadConfig("/etc/hostname", false);
  ASSERT_FALSE(outside);
  EXPECT_TRUE(outside.error().message().starts_with("重新加载配置失败: HTTP 400, ")) << outside.error().message();
}

TEST_F(CoreController, SwitchModeStoresTheNewModeAndLeavesTheCoreAlone) {
  ScopedEnv noKey("DUNMERE_CONFIG_KEY", nullptr);
  testing_support::TempDir home;
  auto manager = mihomo::NewManager("/opt/korvath/mihomo", home.path());
  manager->SetAPIConfig(core_.ports().controller, core_.secret());
  base::Value store = base::parseYaml(nodesAndRules(origin_.port(), refusing_.port()) + "mode: rule\n").value();
  ASSERT_TRUE(manager->SaveConfig(store));
  ASSERT_TRUE(manager->GetRulesManager().SaveRuleFile("default", {{"DOMAIN,mine.example,DIRECT"}, {}, {}}));

  struct Case {
    const char* mode;
    const char* storedMode;
    const char* rules;
  } cases[] = {
      // The core reports neither groups nor rules, so both come from the
      // store, which each switch rewrites in turn.
      {"RULE", "rule", "['DOMAIN,mine.example,DIRECT', 'DOMAIN,a.example,Pick', 'MATCH,Pick']"},
      {"global", "global", "['MATCH,Pick']"},
      {"Direct", "direct", "['MATCH,DIRECT']"},
  };
  for (const Case& c : cases) {
    auto switched = manager->SwitchMode(c.mode);
    ASSERT_FALSE(switched);
    EXPECT_EQ(switched.error().message(), "需要重启 Mihomo 加载新配置") << c.mode;
    base::Value stored = manager->loadDataConfig().value();
    EXPECT_EQ(stored.get("mode"), base::Value(c.storedMode)) << c.mode;
    EXPECT_EQ(stored.get("rules"), base::parseYaml(c.rules).value()) << c.mode;
    EXPECT_EQ(client_.GetConfig().value().get("mode"), base::Value("rule")) << c.mode;
  }
}

}  // namespace
