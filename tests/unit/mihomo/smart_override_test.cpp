#include "mihomo/smart_override.h"

#include <gtest/gtest.h>

#include "base/yaml.h"
#include "support/log_capture.h"
#include "yaml_literal.h"

namespace {

using mihomo_test::yaml;

base::Result<mihomo::SmartOverrideResult> applyDefaults(base::Value& config) {
  return mihomo::ApplySmartOverride(&config, "Smart Group", true, false, "sticky-sessions", 100);
}

std::vector<std::string> names(const mihomo::SmartOverrideResult& result) { return result.SmartGroupNames; }

TEST(SmartOverride, AbsentConfigurationFails) {
  auto result = mihomo::ApplySmartOverride(nullptr, "Smart Group", true, false, "sticky-sessions", 100);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "配置为空");
  base::Value list = yaml("[a, b]");
  EXPECT_FALSE(applyDefaults(list));
  EXPECT_EQ(list, yaml("[a, b]"));
}

TEST(SmartOverride, UrlTestGroupIsConvertedRenamedAndRulesFollow) {
  base::Value config = yaml(R"(
proxies: [{name: n1, type: ss}]
proxy-groups:
  - {name: Auto, type: url-test, proxies: [n1], url: 'http://x/generate_204', interval: 300, tolerance: 50,
     lazy: true, expected-status: 204, timeout: 3000}
  - {name: Pick, type: select, proxies: [Auto, n1, DIRECT]}
rules: ['MATCH,Auto']
)");
  auto result = applyDefaults(config);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(names(*result), std::vector<std::string>{"Auto(Smart Group)"});
  EXPECT_EQ(result->PrimaryGroupName(), "Auto(Smart Group)");
  EXPECT_EQ(config.get("proxy-groups").item(0), yaml(R"(
{name: Auto(Smart Group), type: smart, proxies: [n1], timeout: 3000, policy-priority: '', uselightgbm: true,
 collectdata: false, strategy: sticky-sessions}
)"));
  EXPECT_EQ(config.get("proxy-groups").item(1).get("proxies"), yaml("[Auto(Smart Group), n1, DIRECT]"));
  EXPECT_EQ(config.get("rules"), yaml("['MATCH,Auto(Smart Group)']"));
  EXPECT_EQ(config.get("profile"), yaml("{smart-collector-size: 100}"));
}

TEST(SmartOverride, RenamesReachRulesModesAndMappingRules) {
  base::Value config = yaml(R"(
mode: Auto
proxy-mode: LB
proxy-groups:
  - {name: Auto, type: URL-Test}
  - {name: LB, type: load-balance}
  - {name: Other, type: select, proxies: [LB, 7, Auto]}
rules:
  - DOMAIN-KEYWORD,Autodesk,DIRECT
  - {target: Auto, proxy: LB}
  - 42
)");
  ASSERT_TRUE(applyDefaults(config));
  EXPECT_EQ(config.get("mode"), base::Value("Auto(Smart Group)"));
  EXPECT_EQ(config.get("proxy-mode"), base::Value("LB(Smart Group)"));
  EXPECT_EQ(config.get("proxy-groups").item(2).get("proxies"), yaml("[LB(Smart Group), 7, Auto(Smart Group)]"));
  // The reference update replaces text anywhere in a rule, then the
  // retargeting keeps the built-in policy.
  EXPECT_EQ(config.get("rules").item(0), base::Value("DOMAIN-KEYWORD,Auto(Smart Group)desk,DIRECT"));
  EXPECT_EQ(config.get("rules").item(1), yaml("{target: Auto(Smart Group), proxy: Auto(Smart Group)}"));
  EXPECT_EQ(config.get("rules").item(2), base::Value(42));
}

TEST(SmartOverride, GroupAlreadyNamedWithSuffixKeepsItsName) {
  base::Value config = yaml(R"(
proxy-groups: [{name: Fast(Smart Group) EU, type: load-balance, strategy: round-robin}]
rules: ['MATCH,Fast(Smart Group) EU']
)");
  testing_support::LogCapture log;
  auto result = applyDefaults(config);
  ASSERT_TRUE(result);
  EXPECT_EQ(names(*result), std::vector<std::string>{"Fast(Smart Group) EU"});
  EXPECT_EQ(config.get("proxy-groups").item(0).get("type"), base::Value("smart"));
  EXPECT_EQ(config.get("proxy-groups").item(0).get("strategy"), base::Value("sticky-sessions"));
  EXPECT_FALSE(log.contains("重命名"));
}

TEST(SmartOverride, ExistingSmartGroupsAreTunedAndPrimaryIsByteOrderFirst) {
  base::Value config = yaml(R"(
proxy-groups:
  - {name: B, type: smart, proxies: [n1], policy-priority: 'n1:1.5', uselightgbm: false, strategy: round-robin}
  - {name: A, type: Smart, policy-priority: 3}
  - {name: '', type: smart}
rules: ['DOMAIN,a.com,B', 'MATCH,DIRECT']
)");
  auto result = applyDefaults(config);
  ASSERT_TRUE(result);
  EXPECT_EQ(names(*result), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(result->PrimaryGroupName(), "A");
  const base::Value& b = config.get("proxy-groups").item(0);
  EXPECT_EQ(b.get("policy-priority"), base::Value("n1:1.5"));
  EXPECT_EQ(b.get("uselightgbm"), base::Value(true));
  EXPECT_EQ(b.get("collectdata"), base::Value(false));
  EXPECT_EQ(b.get("strategy"), base::Value("sticky-sessions"));
  EXPECT_EQ(config.get("proxy-groups").item(1).get("policy-priority"), base::Value(""));
  EXPECT_EQ(config.get("proxy-groups").item(1).get("type"), base::Value("Smart"));  // type left as written
  EXPECT_EQ(config.get("proxy-groups").item(2).get("strategy"), base::Value("sticky-sessions"));
  EXPECT_EQ(config.get("rules"), yaml("['DOMAIN,a.com,A', 'MATCH,DIRECT']"));
}

TEST(SmartOverride, UpperCaseSortsBeforeLowerAndMultibyteAfter) {
  base::Value config = yaml(R"(
proxy-groups: [{name: 香港, type: smart}, {name: b, type: smart}, {name: Z, type: smart}]
)");
  auto result = applyDefaults(config);
  ASSERT_TRUE(result);
  EXPECT_EQ(names(*result), (std::vector<std::string>{"Z", "b", "香港"}));
}

TEST(SmartOverride, WithoutAutomaticGroupsOneGroupOverAllNodesIsCreatedFirst) {
  base::Value config = yaml(R"(
proxies: [{name: n1}, {name: n2}, {name: n1}, {name: ''}, {type: ss}, plain, {name: 5}]
proxy-groups: [{name: Pick, type: select, proxies: [n1, n2]}]
rules: ['DOMAIN,a.com,Pick', 'MATCH,Pick']
)");
  auto result = applyDefaults(config);
  ASSERT_TRUE(result);
  EXPECT_EQ(names(*result), std::vector<std::string>{"Smart Group"});
  EXPECT_EQ(config.get("proxy-groups").size(), 2u);
  EXPECT_EQ(config.get("proxy-groups").item(0), yaml(R"(
{name: Smart Group, type: smart, policy-priority: '', uselightgbm: true, collectdata: false,
 strategy: sticky-sessions, proxies: [n1, n2], lazy: false, use-fallback: false, smartly-reordering: true}
)"));
  EXPECT_EQ(config.get("rules"), yaml("['DOMAIN,a.com,Smart Group', 'MATCH,Smart Group']"));
}

TEST(SmartOverride, NoGroupsAndNoNodesChangesOnlyTheProfile) {
  base::Value config = yaml("profile: {store-selected: true}\nproxy-groups: text\nrules: ['DOMAIN,a.com,X']\n");
  auto result = applyDefaults(config);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->SmartGroupNames.empty());
  EXPECT_EQ(result->PrimaryGroupName(), "");
  EXPECT_EQ(config, yaml(R"(
profile: {store-selected: true, smart-collector-size: 100}
proxy-groups: []
rules: ['DOMAIN,a.com,X']
)"));
}

TEST(SmartOverride, ProfileThatIsNotAMappingIsReplaced) {
  base::Value config = yaml("profile: [x]\n");
  ASSERT_TRUE(mihomo::ApplySmartOverride(&config, "", true, false, "sticky-sessions", 7));
  EXPECT_EQ(config.get("profile"), yaml("{smart-collector-size: 7}"));
}

TEST(SmartOverride, UnnamedAutomaticGroupGetsDefaultNameWithoutRecordingAChange) {
  base::Value config = yaml(R"(
proxy-groups: [{type: url-test, proxies: [n1]}, {name: S, type: select, proxies: ['']}]
)");
  auto result = mihomo::ApplySmartOverride(&config, "", true, false, "sticky-sessions", 100);
  ASSERT_TRUE(result);
  EXPECT_EQ(names(*result), std::vector<std::string>{"Smart Group(Smart Group)"});
  EXPECT_EQ(config.get("proxy-groups").item(0).get("name"), base::Value("Smart Group(Smart Group)"));
  EXPECT_EQ(config.get("proxy-groups").item(1).get("proxies"), yaml("['']"));
}

TEST(SmartOverride, OddGroupEntriesArePassedOver) {
  base::Value config = yaml(R"(
proxies: [{name: n1}]
proxy-groups: [text, 5, [a], {name: 7, type: url-test}, {name: G, type: [x]}]
)");
  auto result = applyDefaults(config);
  ASSERT_TRUE(result);
  // A non-text name reads as empty, so the converted group takes the default name.
  EXPECT_EQ(names(*result), std::vector<std::string>{"Smart Group(Smart Group)"});
  EXPECT_EQ(config.get("proxy-groups").item(0), base::Value("text"));
  EXPECT_EQ(config.get("proxy-groups").item(4), yaml("{name: G, type: [x]}"));
}

TEST(SmartRuleTargets, TargetIndexOfRuleFields) {
  struct Case {
    std::vector<std::string_view> fields;
    std::optional<std::size_t> index;
  } cases[] = {
      {{"MATCH", "Proxy"}, 1},
      {{"match", "Proxy"}, 1},
      {{"MATCH", "DIRECT"}, std::nullopt},
      {{"Match", "no-resolve"}, std::nullopt},
      {{"DOMAIN", "a.com", "Proxy"}, 2},
      {{"IP-CIDR", "10.0.0.0/8", "DIRECT", "no-resolve"}, std::nullopt},
      {{"IP-CIDR", "10.0.0.0/8", "G", "no-resolve"}, 2},
      {{"IP-CIDR", "10.0.0.0/8", "G", "no-resolve", "prefer-ipv6", "force-remote-dns"}, 2},
      {{"DOMAIN", "a.com", "direct"}, 2},  // policies are case-sensitive
      {{"DOMAIN", "a.com", "REJECT-DROP"}, std::nullopt},
      {{"DOMAIN", "a.com", ""}, 1},  // empty fields are passed over
      {{"GEOIP"}, 0},
      {{"no-resolve"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mihomo::findRuleTargetIndex(c.fields), c.index) << (c.fields.empty() ? "" : c.fields[0]);
  }
}

TEST(SmartRuleTargets, RulesArePointedAtTheGroup) {
  base::Value config = yaml(R"(
rules:
  - IP-CIDR,10.0.0.0/8,DIRECT,no-resolve
  - IP-CIDR,10.0.0.0/8,Pick,no-resolve
  - MATCH,DIRECT
  - match,Pick
  - DOMAIN,,a.com,Pick
  - DOMAIN,"a,b",Pick
  - DOMAIN,a.com,G
  - ''
  - ',,,'
  - {target: REJECT, proxy: Pick}
  - {target: no-resolve}
  - [DOMAIN, a.com, Pick]
  - 12
)");
  EXPECT_EQ(mihomo::replaceRulesTargetWithSmart(*config.ifMap(), "G"), 6);
  EXPECT_EQ(config.get("rules"), yaml(R"(
- IP-CIDR,10.0.0.0/8,DIRECT,no-resolve
- IP-CIDR,10.0.0.0/8,G,no-resolve
- MATCH,DIRECT
- match,G
- DOMAIN,a.com,G
- DOMAIN,"a,b",G
- DOMAIN,a.com,G
- ''
- ',,,'
- {target: REJECT, proxy: G}
- {target: no-resolve}
- [DOMAIN, a.com, Pick]
- 12
)"));
}

TEST(SmartRuleTargets, OnlyTheFirstFiveChangesAreLogged) {
  base::Value config = yaml("rules: ['A,1,x', 'A,2,x', 'A,3,x', 'A,4,x', 'A,5,x', 'A,6,x', 'A,7,x']\n");
  testing_support::LogCapture log;
  EXPECT_EQ(mihomo::replaceRulesTargetWithSmart(*config.ifMap(), "G"), 7);
  EXPECT_TRUE(log.contains("[Smart Override]       [5] x → G"));
  EXPECT_FALSE(log.contains("[Smart Override]       [6] x → G"));
}

TEST(SmartRuleTargets, MissingRulesCountZero) {
  base::Value config = yaml("rules: {a: b}\n");
  testing_support::LogCapture log;
  EXPECT_EQ(mihomo::replaceRulesTargetWithSmart(*config.ifMap(), "G"), 0);
  EXPECT_TRUE(log.contains("配置中没有 rules，跳过替换"));
  EXPECT_EQ(config, yaml("rules: {a: b}\n"));
}

TEST(SmartHelpers, CollectProxyNamesFirstOccurrenceWins) {
  base::Value config = yaml("proxies: [{name: b}, {name: a}, {name: b}, {name: ''}, {name: 3}, x, {name: c}]\n");
  EXPECT_EQ(mihomo::collectProxyNames(*config.ifMap()), (std::vector<std::string>{"b", "a", "c"}));
  base::Value odd = yaml("proxies: {name: a}\n");
  EXPECT_TRUE(mihomo::collectProxyNames(*odd.ifMap()).empty());
}

TEST(SmartHelpers, UpdateRulesReferencesReplacesEveryOccurrence) {
  base::Value config =
      yaml("rules: ['AND,((DOMAIN,x),(DOMAIN,y)),Grp', 'X,Grp,Grpx', {target: Grp, proxy: B}, {target: 5}]\n");
  mihomo::updateRulesReferences(*config.ifMap(), {{"Grp", "Grp2"}, {"B", "B2"}});
  EXPECT_EQ(
      config,
      yaml("rules: ['AND,((DOMAIN,x),(DOMAIN,y)),Grp2', 'X,Grp2,Grp2x', {target: Grp2, proxy: B2}, {target: 5}]\n"));
}

}  // namespace
