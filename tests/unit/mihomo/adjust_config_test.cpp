#include <gtest/gtest.h>

#include "base/files.h"
#include "base/json.h"
#include "base/yaml.h"
#include "mihomo/manager.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "yaml_literal.h"

namespace {

using mihomo_test::yaml;
using testing_support::ScopedEnv;

constexpr const char* kSubscription = R"(
mixed-port: 7890
port: 7891
socks-port: 7892
mode: rule
proxies:
  - {name: n1, type: ss, server: a.example, port: 443}
  - {name: n2, type: vmess, server: b.example, port: 443}
  - {name: n3, type: trojan, server: c.example, port: 443}
proxy-groups:
  - {name: Pick, type: select, proxies: [Auto, n1, n2, n3, DIRECT]}
  - {name: Auto, type: url-test, proxies: [n1, n2, n3], url: 'http://x/generate_204', interval: 300}
  - {name: Smarty, type: smart, proxies: [n1, n2, n3]}
  - {name: Capital, type: Smart, proxies: [n1, n2]}
rules:
  - DOMAIN-SUFFIX,ads.example,REJECT
  - DOMAIN,a.example,Pick
  - MATCH,Pick
)";

class AdjustConfig : public ::testing::Test {
 protected:
  ScopedEnv noKey_{"DUNMERE_CONFIG_KEY", nullptr};
  testing_support::TempDir dir_;
  std::unique_ptr<mihomo::Manager> ordinary_ = mihomo::NewManager("/opt/core/mihomo", dir_.path());
  std::unique_ptr<mihomo::Manager> smart_ = mihomo::NewManager("/opt/core/mihomo-smart", dir_.path());
  base::Value subscription_ = yaml(kSubscription);
  base::Value node_ = yaml("{name: n2, tag: n2}");

  void writeRuleFile(const std::string& text) {
    ASSERT_TRUE(base::makeDirectories(dir_.file("rules")));
    ASSERT_TRUE(base::writeFileAtomic(dir_.file("rules/default.yaml"), text, 0644));
  }
  void storeTun(const char* tun) { ASSERT_TRUE(ordinary_->SaveConfig(yaml(std::string("mode: rule\n") + tun))); }
};

TEST_F(AdjustConfig, ModeIsCaseInsensitiveAndOnlyRuleOrGlobal) {
  auto rule = ordinary_->AdjustConfig(subscription_, "rule", &node_);
  ASSERT_TRUE(rule) << rule.error().message();
  for (const char* mode : {"Rule", "RULE"})
    EXPECT_EQ(ordinary_->AdjustConfig(subscription_, mode, &node_).value(), *rule);
  EXPECT_EQ(ordinary_->AdjustConfig(subscription_, "Global", &node_).value(),
            ordinary_->AdjustConfig(subscription_, "global", &node_).value());
  for (const char* mode : {"DIRECT", "direct", "auto", ""}) {
    auto refused = ordinary_->AdjustConfig(subscription_, mode, &node_);
    ASSERT_FALSE(refused) << mode;
    EXPECT_EQ(refused.error().message(), std::string("不支持的模式: ") + mode);
  }
}

TEST_F(AdjustConfig, RuleModeForcesTheNodeAndFixesThePorts) {
  base::Value before = subscription_;
  testing_support::LogCapture log;
  auto result = ordinary_->AdjustConfig(subscription_, "rule", &node_);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(subscription_, before);
  EXPECT_EQ(result->get("socks-port"), base::Value(10081));
  EXPECT_EQ(result->get("port"), base::Value(18001));
  EXPECT_EQ(result->get("mixed-port"), base::Value(7890));
  EXPECT_EQ(result->get("mode"), base::Value("rule"));
  EXPECT_EQ(result->get("proxies"), subscription_.get("proxies"));
  EXPECT_EQ(result->get("proxy-groups"), yaml(R"(
- {name: Pick, type: select, proxies: [n2]}
- {name: Auto, type: url-test, proxies: [n2], url: 'http://x/generate_204', interval: 300}
- {name: Smarty, type: smart, proxies: [n2, n1, n3]}
- {name: Capital, type: Smart, proxies: [n2]}
)"));
  EXPECT_EQ(result->get("rules"), subscription_.get("rules"));
  EXPECT_TRUE(log.contains("跳过 Smart Override"));
  EXPECT_TRUE(log.contains("获取 TUN 配置失败"));
}

TEST_F(AdjustConfig, NodeNameComesFromNameThenTag) {
  struct Case {
    const char* descriptor;
    const char* firstMember;
  } cases[] = {
      {"{name: n3, tag: n1}", "n3"},
      {"{name: '', tag: n1}", "n1"},
      {"{name: 4, tag: n1}", "n1"},
      {"{tag: n3}", "n3"},
  };
  for (const Case& c : cases) {
    base::Value descriptor = yaml(c.descriptor);
    auto result = ordinary_->AdjustConfig(subscription_, "rule", &descriptor);
    ASSERT_TRUE(result) << c.descriptor;
    EXPECT_EQ(result->get("proxy-groups").item(0).get("proxies"), base::Value(base::List{c.firstMember}))
        << c.descriptor;
  }
}

TEST_F(AdjustConfig, RuleModeWithoutNodeForcesNothingButSmartStillRuns) {
  base::Value empty = yaml("{name: '', tag: ''}");
  for (const base::Value* node : std::initializer_list<const base::Value*>{nullptr, &empty}) {
    auto plain = ordinary_->AdjustConfig(subscription_, "rule", node);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->get("proxy-groups"), subscription_.get("proxy-groups"));
    auto smart = smart_->AdjustConfig(subscription_, "rule", node);
    ASSERT_TRUE(smart);
    EXPECT_EQ(smart->get("proxy-groups").item(1).get("name"), base::Value("Auto(Smart Group)"));
    EXPECT_EQ(smart->get("proxy-groups").item(2).get("proxies"), yaml("[n1, n2, n3]"));
  }
}

TEST_F(AdjustConfig, SmartBuildConvertsRetargetsAndPutsTheNodeFirst) {
  auto result = smart_->AdjustConfig(subscription_, "rule", &node_);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->get("profile"), yaml("{smart-collector-size: 100}"));
  const base::Value& groups = result->get("proxy-groups");
  // Forcing the node left the converted group with [n2]; the smart groups keep their members.
  EXPECT_EQ(groups.item(0).get("proxies"), yaml("[n2]"));
  EXPECT_EQ(groups.item(1).get("name"), base::Value("Auto(Smart Group)"));
  EXPECT_EQ(groups.item(1).get("type"), base::Value("smart"));
  EXPECT_EQ(groups.item(1).get("proxies"), yaml("[n2]"));
  EXPECT_EQ(groups.item(2).get("proxies"), yaml("[n2, n1, n3]"));
  // "Smart" was forced like an ordinary group, then tuned as a smart one (its type stays as written).
  EXPECT_EQ(groups.item(3).get("type"), base::Value("Smart"));
  EXPECT_EQ(groups.item(3).get("strategy"), base::Value("sticky-sessions"));
  EXPECT_EQ(groups.item(3).get("proxies"), yaml("[n2]"));
  // Primary group in byte order: "Auto(Smart Group)" < "Capital" < "Smarty".
  EXPECT_EQ(
      result->get("rules"),
      yaml("['DOMAIN-SUFFIX,ads.example,REJECT', 'DOMAIN,a.example,Auto(Smart Group)', 'MATCH,Auto(Smart Group)']"));
}

TEST_F(AdjustConfig, SmartBuildWithoutAutomaticGroupsCreatesOneWithTheNodeFirst) {
  base::Value subscription = yaml(R"(
proxies: [{name: n1}, {name: n2}]
proxy-groups: [{name: Pick, type: select, proxies: [n1, n2]}]
rules: ['MATCH,Pick']
)");
  auto result = smart_->AdjustConfig(subscription, "rule", &node_);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->get("proxy-groups").item(0).get("name"), base::Value("Smart Group"));
  EXPECT_EQ(result->get("proxy-groups").item(0).get("proxies"), yaml("[n2, n1]"));
  EXPECT_EQ(result->get("proxy-groups").item(1).get("proxies"), yaml("[n2]"));
  EXPECT_EQ(result->get("rules"), yaml("['MATCH,Smart Group']"));
}

TEST_F(AdjustConfig, GlobalModeKeepsOnlyTheNodeAndOneCatchAllRule) {
  for (auto* manager : {ordinary_.get(), smart_.get()}) {
    auto result = manager->AdjustConfig(subscription_, "global", &node_);
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->get("proxies"), yaml("[{name: n2, type: vmess, server: b.example, port: 443}]"));
    EXPECT_EQ(result->get("proxy-groups"), yaml(R"(
- {name: Pick, type: select, proxies: [n2]}
- {name: Auto, type: url-test, proxies: [n2], url: 'http://x/generate_204', interval: 300}
- {name: Smarty, type: smart, proxies: [n2]}
- {name: Capital, type: Smart, proxies: [n2]}
)"));
    EXPECT_EQ(result->get("rules"), yaml("['MATCH,Pick']"));
    EXPECT_FALSE(result->contains("profile"));  // no Smart override in global mode
  }
}

TEST_F(AdjustConfig, GlobalModeCatchAllGroup) {
  struct Case {
    const char* groups;
    const char* rule;
  } cases[] = {
      {"", "MATCH,自动选择"},
      {"proxy-groups: []\n", "MATCH,自动选择"},
      {"proxy-groups: text\n", "MATCH,自动选择"},
      {"proxy-groups: [text, {name: Second}]\n", "MATCH,自动选择"},
      {"proxy-groups: [{name: ''}, {name: Second}]\n", "MATCH,自动选择"},
      {"proxy-groups: [{name: 5}]\n", "MATCH,自动选择"},
      {"proxy-groups: [{name: First}, {name: Second}]\n", "MATCH,First"},
  };
  for (const Case& c : cases) {
    base::Value subscription =
        yaml(std::string("proxies: [{name: n2}]\nrules: ['MATCH,X', 'DOMAIN,a,b']\n") + c.groups);
    auto result = ordinary_->AdjustConfig(subscription, "global", nullptr);
    ASSERT_TRUE(result) << c.groups;
    EXPECT_EQ(result->get("rules"), base::Value(base::List{c.rule})) << c.groups;
  }
}

TEST_F(AdjustConfig, GlobalModeWithAMissingNodeFails) {
  base::Value missing = yaml("{name: gone}");
  base::Value before = subscription_;
  auto result = ordinary_->AdjustConfig(subscription_, "global", &missing);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "选择节点失败: 未找到节点: gone");
  ASSERT_NE(result.error().cause(), nullptr);
  EXPECT_EQ(result.error().cause()->message(), "未找到节点: gone");
  EXPECT_EQ(subscription_, before);
}

TEST_F(AdjustConfig, TunSettingsFromTheStore) {
  struct Case {
    const char* name;
    const char* stored;  // nullptr: no store at all
    const char* subscription;
    const char* expected;  // "absent" when "tun" must be missing
  } cases[] = {
      {"unreadable store keeps the subscription's", nullptr, "tun: {enable: true, stack: system}\n",
       "{enable: true, stack: system}"},
      {"unreadable store keeps a broken one", nullptr, "tun: 5\n", "5"},
      {"disabled keeps the keys with enable false", "tun: {enable: false}\n",
       "tun: {enable: true, stack: system, device: utun3}\n", "{enable: false, stack: system, device: utun3}"},
      {"disabled removes a tun that is not a mapping", "tun: {enable: false}\n", "tun: [x]\n", "absent"},
      {"disabled without a tun adds none", "tun: {enable: false}\n", "", "absent"},
      {"enabled replaces it", "tun: {enable: true, stack: gvisor, mtu: 0, auto-redirect: true, dns-hijack: []}\n",
       "tun: {enable: false, stack: system, extra: 1}\n",
       "{enable: true, stack: gvisor, auto-route: true, auto-detect-interface: true, device: Mihomo}"},
  };
  for (const Case& c : cases) {
    std::remove(ordinary_->dataConfigPath().c_str());
    if (c.stored != nullptr) storeTun(c.stored);
    base::Value subscription = yaml(std::string("proxies: [{name: n2}]\n") + c.subscription);
    auto result = ordinary_->AdjustConfig(subscription, "rule", &node_);
    ASSERT_TRUE(result) << c.name;
    if (std::string(c.expected) == "absent") {
      EXPECT_FALSE(result->contains("tun")) << c.name;
    } else {
      EXPECT_EQ(result->get("tun"), yaml(c.expected)) << c.name;
    }
  }
}

TEST_F(AdjustConfig, RuleOverridesApplyInBothModes) {
  writeRuleFile("prepend: ['DOMAIN,mine.example,DIRECT']\ndelete: ['DOMAIN-SUFFIX,ads.example,REJECT']\n");
  auto rule = ordinary_->AdjustConfig(subscription_, "rule", &node_);
  ASSERT_TRUE(rule);
  EXPECT_EQ(rule->get("rules"), yaml("['DOMAIN,mine.example,DIRECT', 'DOMAIN,a.example,Pick', 'MATCH,Pick']"));
  auto global = ordinary_->AdjustConfig(subscription_, "global", &node_);
  ASSERT_TRUE(global);
  EXPECT_EQ(global->get("rules"), yaml("['DOMAIN,mine.example,DIRECT', 'MATCH,Pick']"));
}

TEST_F(AdjustConfig, BrokenRuleFileFailsTheGeneration) {
  writeRuleFile("prepend: {not: a list}\n");
  base::Value before = subscription_;
  auto result = ordinary_->AdjustConfig(subscription_, "rule", &node_);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with("应用规则文件失败: 解析规则文件失败: ")) << result.error().message();
  EXPECT_EQ(subscription_, before);
}

TEST_F(AdjustConfig, CopyGivesWhatTheYamlRoundTripGives) {
  base::Value json = base::parseJson(R"({"ratio": 1.0, "big": 1e300, "short-id": "06510554", "octal": "0777",
    "flag": "true", "empty": "", "nothing": null, "list": [1, 2.5, "3"], "nested": {"k": "null"}})")
                         .value();
  base::Value fromYaml = yaml("a: !!float 1\nb: '1e3'\nc: ~\nd: 0x1F\ne: .inf\nf: 'yes'\n");
  for (const base::Value* input : {&json, &fromYaml}) {
    base::Value roundTrip = base::parseYaml(base::toYaml(*input)).value();
    roundTrip.set("socks-port", 10081);
    roundTrip.set("port", 18001);
    roundTrip.set("allow-lan", false);
    roundTrip.set("bind-address", "127.0.0.1");
    auto result = ordinary_->AdjustConfig(*input, "rule", nullptr);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, roundTrip) << base::toYaml(*input);
  }
}

// The panel's template opens the proxy to the whole network; the run
// configuration keeps it on this machine unless the user allows LAN
// connections, and the controller stays on loopback either way.
TEST_F(AdjustConfig, LanAccessFollowsTheUserSetting) {
  constexpr const char* kOpenTemplate =
      "allow-lan: true\nbind-address: '*'\nexternal-controller: 0.0.0.0:9090\n"
      "external-controller-tls: '[::]:9443'\nlisteners: [{name: in, type: socks, port: 7000, listen: 0.0.0.0}, x]\n"
      "dns: {enable: true, listen: '0.0.0.0:1053'}\n";
  struct Case {
    const char* name;
    const char* subscription;
    bool allowLan;
    const char* expected;  // the keys below as YAML flow mapping
  };
  const Case cases[] = {
      {"open template, setting off", kOpenTemplate, false,
       "{allow-lan: false, bind-address: 127.0.0.1, external-controller: '127.0.0.1:9090', "
       "external-controller-tls: '127.0.0.1:9443', listeners: [{name: in, type: socks, port: 7000, listen: 127.0.0.1}, x], "
       "dns: {enable: true, listen: '127.0.0.1:1053'}}"},
      {"open template, setting on", kOpenTemplate, true,
       "{allow-lan: true, bind-address: '*', external-controller: '127.0.0.1:9090', "
       "external-controller-tls: '127.0.0.1:9443', listeners: [{name: in, type: socks, port: 7000, listen: 0.0.0.0}, x], "
       "dns: {enable: true, listen: '0.0.0.0:1053'}}"},
      {"closed subscription, setting on", "allow-lan: false\nbind-address: 127.0.0.1\n", true,
       "{allow-lan: true, bind-address: '*'}"},
      {"nothing said, setting off", "mode: rule\n", false, "{allow-lan: false, bind-address: 127.0.0.1}"},
      {"controller without a port is dropped", "external-controller: 'localhost'\ndns: {listen: 53}\n", false,
       "{allow-lan: false, bind-address: 127.0.0.1, dns: {}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ordinary_->SetLanAccess(c.allowLan);
    auto result = ordinary_->AdjustConfig(yaml(c.subscription), "rule", nullptr);
    ASSERT_TRUE(result) << result.error().message();
    base::Value expected = yaml(c.expected);
    for (const char* key : {"allow-lan", "bind-address", "external-controller", "external-controller-tls", "listeners",
                            "dns"}) {
      const base::Value* want = expected.ifMap()->find(key);
      const base::Value* got = result->ifMap()->find(key);
      ASSERT_EQ(want != nullptr, got != nullptr) << key << " in " << base::toYaml(*result);
      if (want) {
        EXPECT_EQ(*got, *want) << key << " in " << base::toYaml(*result);
      }
    }
  }
}

TEST_F(AdjustConfig, InputThatIsNotAMappingIsRefused) {
  auto nullInput = ordinary_->AdjustConfig(base::Value(), "rule", nullptr);
  ASSERT_TRUE(nullInput);
  EXPECT_EQ(nullInput->get("port"), base::Value(18001));
  auto listInput = ordinary_->AdjustConfig(yaml("[a, b]"), "rule", nullptr);
  ASSERT_FALSE(listInput);
  EXPECT_TRUE(listInput.error().message().starts_with("反序列化配置失败: ")) << listInput.error().message();
}

// Subscriptions of any shape are read leniently: odd parts are passed over,
// never a crash, and only global mode with a node can fail (it needs "proxies").
TEST_F(AdjustConfig, LenientShapesNeverCrash) {
  const char* shapes[] = {
      "proxy-groups: 'a text'\nproxies: [{name: n2}]\n",
      "proxy-groups: [{name: G, type: select, proxies: 'n1'}, 5, [x], {proxies: [n1]}]\nproxies: [{name: n2}]\n",
      "rules: [{type: DOMAIN, target: Pick}, {proxy: Auto}]\nproxies: [{name: n2}]\n",
      "rules: {MATCH: Pick}\nproxies: [{name: n2}]\n",
      "rules: 'MATCH,Pick'\nproxies: [{name: n2}]\n",
      "proxies: [{name: 2, type: 5, port: '443'}, {name: n2, type: [ss]}]\n"
      "proxy-groups: [{name: 7, type: 8, proxies: [9, n2]}, {name: [x], type: {y: z}}]\nrules: [1, 2.5, true, null]\n",
      "proxy-groups: [{name: Auto, type: url-test, proxies: [n1]}]\n",  // no proxies at all
      "proxies: 'n2'\nproxy-groups: [{name: Auto, type: load-balance}]\n",
      "proxies: [null, ~, [], {}]\n",
      "tun: [enable]\nprofile: 5\nmode: [rule]\n",
      "{}",
  };
  for (const char* shape : shapes) {
    base::Value subscription = yaml(shape);
    base::Value before = subscription;
    for (auto* manager : {ordinary_.get(), smart_.get()}) {
      for (const char* mode : {"rule", "global"}) {
        for (const base::Value* node : std::initializer_list<const base::Value*>{nullptr, &node_}) {
          auto result = manager->AdjustConfig(subscription, mode, node);
          std::string where =
              std::string(shape) + " / " + mode + (node ? " / node" : "") + (manager == smart_.get() ? " / smart" : "");
          if (result) {
            EXPECT_EQ(result->get("port"), base::Value(18001)) << where;
            EXPECT_TRUE(result->get("rules").isList() || std::string(mode) == "rule") << where;
          } else {
            EXPECT_TRUE(std::string(mode) == "global" && node != nullptr) << where << ": " << result.error().message();
            EXPECT_TRUE(result.error().message().starts_with("选择节点失败: ")) << where;
          }
          EXPECT_EQ(subscription, before) << where;
        }
      }
    }
  }
}

}  // namespace
