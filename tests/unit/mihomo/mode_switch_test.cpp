#include <gtest/gtest.h>

#include "base/files.h"
#include "base/json.h"
#include "mihomo/manager.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"
#include "yaml_literal.h"

namespace {

using mihomo_test::yaml;
using testing_support::ScopedEnv;

constexpr const char* kStore = R"(
mixed-port: 7890
mode: rule
dns: {enable: true}
proxies: [{name: n1, type: ss}]
proxy-groups:
  - {name: Stored, type: select, proxies: [n1]}
rules:
  - DOMAIN,a.example,Stored
  - MATCH,Stored
)";

// A running core's controller answering GET /configs with `running`.
class SwitchMode : public ::testing::Test {
 protected:
  ScopedEnv noKey_{"DUNMERE_CONFIG_KEY", nullptr};
  testing_support::TempDir dir_;
  testing_support::LoopbackHttpServer controller_;
  std::unique_ptr<mihomo::Manager> manager_ = mihomo::NewManager("/opt/core/mihomo", dir_.path());

  void SetUp() override {
    manager_->SetAPIConfig(controller_.port(), "s3cret");
    ASSERT_TRUE(manager_->SaveConfig(yaml(kStore)));
  }

  void runningConfig(const std::string& yamlText) {
    controller_.reply("GET", "/configs", 200, base::toJson(yaml(yamlText), -1), "application/json");
  }

  base::Value stored() { return manager_->loadDataConfig().value(); }

  // Switches and checks the restart answer that every successful switch ends with.
  void switchTo(const char* mode) {
    auto switched = manager_->SwitchMode(mode);
    ASSERT_FALSE(switched);
    EXPECT_EQ(switched.error().message(), "需要重启 Mihomo 加载新配置");
  }
};

TEST_F(SwitchMode, DirectStoresOneDirectRuleAndKeepsTheRest) {
  runningConfig("{mode: rule, port: 7890}");
  testing_support::LogCapture log;
  switchTo("Direct");
  base::Value expected = yaml(kStore);
  expected.set("mode", "direct");
  expected.set("rules", yaml("['MATCH,DIRECT']"));
  EXPECT_EQ(stored(), expected);
  EXPECT_EQ(controller_.lastRequest().header("Authorization"), "Bearer s3cret");
  EXPECT_TRUE(log.contains("[Mihomo] 💾 配置文件已更新: mode=DIRECT, rules=1条"));
  EXPECT_TRUE(log.contains("[Mihomo] 💾 配置已保存，需要重启 Mihomo 加载新配置"));
}

TEST_F(SwitchMode, UnknownModeIsRefusedInUpperCase) {
  runningConfig("{mode: rule}");
  std::string before = base::readFile(manager_->dataConfigPath()).value();
  auto switched = manager_->SwitchMode("auto");
  ASSERT_FALSE(switched);
  EXPECT_EQ(switched.error().message(), "不支持的模式: AUTO");
  EXPECT_EQ(base::readFile(manager_->dataConfigPath()).value(), before);
  EXPECT_EQ(controller_.requestCount(), 0u);
}

TEST_F(SwitchMode, WithoutARunningCoreNothingIsStored) {
  testing_support::RefusingPort refusing;
  manager_->SetAPIConfig(refusing.port(), "");
  std::string before = base::readFile(manager_->dataConfigPath()).value();
  for (const char* mode : {"rule", "global", "direct"}) {
    auto switched = manager_->SwitchMode(mode);
    ASSERT_FALSE(switched);
    EXPECT_TRUE(switched.error().message().starts_with("获取当前配置失败: 请求失败: ")) << switched.error().message();
  }
  EXPECT_EQ(base::readFile(manager_->dataConfigPath()).value(), before);
}

TEST_F(SwitchMode, GlobalAcceptsAnyCaseAndUsesTheStoredGroupsWhenTheCoreShowsNone) {
  runningConfig("{mode: rule}");
  for (const char* mode : {"global", "Global", "GLOBAL"}) {
    testing_support::LogCapture log;
    switchTo(mode);
    EXPECT_EQ(stored().get("rules"), yaml("['MATCH,Stored']")) << mode;
    EXPECT_EQ(stored().get("mode"), base::Value("global")) << mode;
    EXPECT_TRUE(log.contains("[Mihomo]   - proxy-groups: 不存在"));
    EXPECT_TRUE(log.contains("[Mihomo] ✅ 从本地配置文件找到 1 个代理组"));
    EXPECT_TRUE(log.contains("[Mihomo] 📋 全局模式规则内容: MATCH,Stored"));
  }
}

TEST_F(SwitchMode, GlobalGroupChoice) {
  struct Case {
    const char* name;
    const char* running;
    const char* storeGroups;  // replaces the store's "proxy-groups"
    const char* rule;
    const char* logged;
  } cases[] = {
      {"first running group", "{proxy-groups: [{name: Live}, {name: Other}], rules: ['MATCH,X']}", "[{name: S}]",
       "MATCH,Live", "[Mihomo] 🔍 全局模式：使用代理组 'Live'"},
      {"no groups anywhere, MATCH rule names one", "{rules: ['DOMAIN,a,b', 'MATCH,Proxy']}", "[]", "MATCH,Proxy",
       "[Mihomo] 🔍 从规则中提取代理组: 'Proxy'"},
      {"no groups anywhere, last rule not MATCH", "{rules: ['MATCH,Proxy', 'DOMAIN,a,b']}", "[]", "MATCH,自动选择",
       "[Mihomo] ⚠️ 无法确定代理组名称，使用默认值 '自动选择'"},
      {"no groups and no rules", "{mode: rule}", "text", "MATCH,自动选择",
       "[Mihomo] ⚠️ 未找到代理组，尝试从规则中提取"},
      {"first group without a name", "{proxy-groups: [{type: select}], rules: ['MATCH,Named']}", "[]", "MATCH,Named",
       "[Mihomo] ⚠️ 第一个代理组没有 name 字段，尝试从规则中提取"},
      {"first group not a mapping", "{proxy-groups: [x], rules: ['MATCH,Named']}", "[]", "MATCH,Named",
       "[Mihomo] ⚠️ 第一个代理组格式不正确，尝试从规则中提取"},
      {"MATCH in lower case is not a MATCH rule", "{rules: ['match,Proxy']}", "[]", "MATCH,自动选择",
       "[Mihomo]   - rules 数量: 1"},
      {"running groups as text", "{proxy-groups: text}", "[{name: S}]", "MATCH,S",
       "[Mihomo]   - proxy-groups 类型: string, 值: \"text\""},
  };
  for (const Case& c : cases) {
    base::Value store = yaml(kStore);
    store.set("proxy-groups", yaml(c.storeGroups));
    ASSERT_TRUE(manager_->SaveConfig(store));
    runningConfig(c.running);
    testing_support::LogCapture log;
    switchTo("global");
    EXPECT_EQ(stored().get("rules"), base::Value(base::List{c.rule})) << c.name;
    EXPECT_TRUE(log.contains(c.logged)) << c.name << "\n" << log.text();
  }
}

TEST_F(SwitchMode, GlobalWithAnUnreadableStoreFallsBackToTheRulesThenFailsToStore) {
  runningConfig("{rules: ['MATCH,Proxy']}");
  ASSERT_EQ(std::remove(manager_->dataConfigPath().c_str()), 0);
  testing_support::LogCapture log;
  auto switched = manager_->SwitchMode("global");
  ASSERT_FALSE(switched);
  EXPECT_TRUE(switched.error().message().starts_with("加载配置文件失败: 读取配置文件失败: "))
      << switched.error().message();
  EXPECT_TRUE(log.contains("[Mihomo] ⚠️ 加载本地配置文件失败: "));
  EXPECT_TRUE(log.contains("[Mihomo] 📝 全局模式规则: MATCH,Proxy"));
  EXPECT_FALSE(base::pathExists(manager_->dataConfigPath()));
}

TEST_F(SwitchMode, RuleModeUsesTheStoredRulesWithOverridesWhenTheCoreShowsNone) {
  ASSERT_TRUE(manager_->GetRulesManager().SaveRuleFile("default", {{"DOMAIN,mine.example,DIRECT"}, {}, {}}));
  for (const char* running : {"{mode: global}", "{mode: global, rules: []}", "{rules: text}"}) {
    ASSERT_TRUE(manager_->SaveConfig(yaml(kStore)));
    runningConfig(running);
    switchTo("rule");
    EXPECT_EQ(stored().get("rules"), yaml("['DOMAIN,mine.example,DIRECT', 'DOMAIN,a.example,Stored', 'MATCH,Stored']"))
        << running;
    EXPECT_EQ(stored().get("mode"), base::Value("rule"));
  }
}

TEST_F(SwitchMode, RuleModePrefersTheRunningRules) {
  ASSERT_TRUE(manager_->GetRulesManager().SaveRuleFile("default", {{}, {"DOMAIN,end.example,DIRECT"}, {}}));
  runningConfig("{rules: ['DOMAIN,live.example,Live', 'MATCH,Live']}");
  switchTo("RULE");
  EXPECT_EQ(stored().get("rules"), yaml("['DOMAIN,live.example,Live', 'MATCH,Live', 'DOMAIN,end.example,DIRECT']"));
}

TEST_F(SwitchMode, RuleModeWithABrokenRuleFileKeepsTheBaseRules) {
  ASSERT_TRUE(base::makeDirectories(dir_.file("rules")));
  ASSERT_TRUE(base::writeFileAtomic(dir_.file("rules/default.yaml"), "prepend: {a: b}\n", 0644));
  runningConfig("{rules: ['MATCH,Live', [not, flat]]}");
  testing_support::LogCapture log;
  switchTo("rule");
  EXPECT_EQ(stored().get("rules"), yaml("['MATCH,Live', [not, flat]]"));
  EXPECT_TRUE(log.contains("[Mihomo] ⚠️ 应用规则文件失败: 解析规则文件失败: "));
}

TEST_F(SwitchMode, RuleModeWithoutRunningRulesNeedsTheStore) {
  runningConfig("{mode: global}");
  ASSERT_EQ(std::remove(manager_->dataConfigPath().c_str()), 0);
  auto switched = manager_->SwitchMode("rule");
  ASSERT_FALSE(switched);
  EXPECT_TRUE(switched.error().message().starts_with("加载配置文件失败: 读取配置文件失败: "))
      << switched.error().message();
}

}  // namespace
