#include "mihomo/node_selection.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "yaml_literal.h"

namespace {

using mihomo_test::yaml;

TEST(EnsureNodeAtFront, MovesOnlyTheFirstCopy) {
  struct Case {
    const char* members;
    const char* name;
    const char* expected;
  } cases[] = {
      {"[a, N, b, N]", "N", "[N, a, b, N]"},
      {"[N, a]", "N", "[N, a]"},
      {"[a, b]", "N", "[N, a, b]"},
      {"[]", "N", "[N]"},
      {"[a, b]", "", "[a, b]"},
      {"[5, '5', a]", "5", "['5', 5, a]"},  // only text entries match
      {"[{name: N}, N]", "N", "[N, {name: N}]"},
      {"[n, N]", "N", "[N, n]"},  // case matters
  };
  for (const Case& c : cases) {
    base::List result = mihomo::ensureNodeAtFront(yaml(c.members).asList(), c.name);
    EXPECT_EQ(base::Value(result), yaml(c.expected)) << c.members << " / " << c.name;
  }
}

TEST(ForceNodeInGroups, OrdinaryGroupsHoldOnlyTheNodeSmartGroupsPutItFirst) {
  base::Value config = yaml(R"(
proxy-groups:
  - {name: Pick, type: select, proxies: [DIRECT, Auto, n1], use: [provider]}
  - {name: Auto, type: url-test, proxies: [n1, n2]}
  - {name: S, type: smart, proxies: [n1, N, n2]}
  - {name: S2, type: smart, use: [provider]}
  - {name: Capital, type: Smart, proxies: [n1]}
  - {name: NoType}
  - text
rules: ['DOMAIN,a.com,Pick', 'MATCH,DIRECT']
)");
  testing_support::LogCapture log;
  ASSERT_TRUE(mihomo::forceNodeInGroups(*config.ifMap(), "N"));
  EXPECT_EQ(config.get("proxy-groups"), yaml(R"(
- {name: Pick, type: select, proxies: [N], use: [provider]}
- {name: Auto, type: url-test, proxies: [N]}
- {name: S, type: smart, proxies: [N, n1, n2]}
- {name: S2, type: smart, use: [provider]}
- {name: Capital, type: Smart, proxies: [N]}
- {name: NoType, proxies: [N]}
- text
)"));
  EXPECT_EQ(config.get("rules"), yaml("['DOMAIN,a.com,Pick', 'MATCH,DIRECT']"));
  EXPECT_TRUE(
      log.contains("[Mihomo]   ℹ️ 规则中引用了 1 个代理组，这些代理组已强制使用节点: N"));
}

TEST(ForceNodeInGroups, EmptyNameFailsAndChangesNothing) {
  base::Value config = yaml("proxy-groups: [{name: P, type: select, proxies: [a]}]\n");
  base::Value before = config;
  auto forced = mihomo::forceNodeInGroups(*config.ifMap(), "");
  ASSERT_FALSE(forced);
  EXPECT_EQ(forced.error().message(), "节点名称为空");
  EXPECT_EQ(config, before);
}

TEST(ForceNodeInGroups, GroupsThatAreNotAListAreLeftAlone) {
  base::Value config = yaml("proxy-groups: {name: P}\nrules: text\n");
  base::Value before = config;
  ASSERT_TRUE(mihomo::forceNodeInGroups(*config.ifMap(), "N"));
  EXPECT_EQ(config, before);
}

TEST(PrioritizeNode, OnlyNamedGroupsAndMissingListsBecomeTheNode) {
  base::Value config = yaml(R"(
proxy-groups:
  - {name: A, type: smart, proxies: [x, N]}
  - {name: B, type: smart}
  - {name: C, type: smart, proxies: [x]}
  - {name: B, type: smart, proxies: text}
)");
  mihomo::prioritizeNodeInSmartGroups(*config.ifMap(), {"A", "B", ""}, "N");
  EXPECT_EQ(config.get("proxy-groups"), yaml(R"(
- {name: A, type: smart, proxies: [N, x]}
- {name: B, type: smart, proxies: [N]}
- {name: C, type: smart, proxies: [x]}
- {name: B, type: smart, proxies: [N]}
)"));
}

TEST(PrioritizeNode, NothingHappensWithoutNameOrGroups) {
  base::Value config = yaml("proxy-groups: [{name: A, type: smart, proxies: [x]}, {name: '', proxies: [y]}]\n");
  base::Value before = config;
  mihomo::prioritizeNodeInSmartGroups(*config.ifMap(), {"A"}, "");
  mihomo::prioritizeNodeInSmartGroups(*config.ifMap(), {}, "N");
  mihomo::prioritizeNodeInSmartGroups(*config.ifMap(), {"", ""}, "N");
  EXPECT_EQ(config, before);
}

TEST(SelectNode, KeepsOnlyTheNodeEverywhere) {
  base::Value config = yaml(R"(
proxies: [{name: a, type: ss}, 7, {name: N, type: vmess, port: 1}, {name: N, type: trojan}]
proxy-groups: [{name: P, type: select, proxies: [a, N]}, {name: Q, type: url-test}, text]
)");
  testing_support::LogCapture log;
  ASSERT_TRUE(mihomo::selectNode(*config.ifMap(), yaml("{name: N, tag: other}")));
  EXPECT_EQ(config, yaml(R"(
proxies: [{name: N, type: vmess, port: 1}]
proxy-groups: [{name: P, type: select, proxies: [N]}, {name: Q, type: url-test, proxies: [N]}, text]
)"));
  EXPECT_TRUE(log.contains("[Mihomo] ✅ 找到节点: N (类型: vmess)"));
}

TEST(SelectNode, NameOrTagChoosesTheNode) {
  struct Case {
    const char* descriptor;
    const char* error;  // "" when the node is found
  } cases[] = {
      {"{tag: N}", ""},
      {"{name: 5, tag: N}", ""},               // a name that is not text falls back to the tag
      {"{name: '', tag: N}", "未找到节点: "},  // an empty text name is still the name
      {"{name: n}", "未找到节点: n"},
      {"{}", "节点缺少 name 或 tag 字段"},
      {"{name: 1, tag: 2}", "节点缺少 name 或 tag 字段"},
      {"text", "节点缺少 name 或 tag 字段"},
  };
  for (const Case& c : cases) {
    base::Value config = yaml("proxies: [{name: N, type: ss}]\n");
    auto selected = mihomo::selectNode(*config.ifMap(), yaml(c.descriptor));
    if (*c.error == '\0') {
      EXPECT_TRUE(selected) << c.descriptor;
    } else {
      ASSERT_FALSE(selected) << c.descriptor;
      EXPECT_EQ(selected.error().message(), c.error) << c.descriptor;
    }
  }
}

TEST(SelectNode, ProxiesMustBeAList) {
  for (const char* document : {"port: 1\n", "proxies: {name: N}\n", "proxies: N\n"}) {
    base::Value config = yaml(document);
    auto selected = mihomo::selectNode(*config.ifMap(), yaml("{name: N}"));
    ASSERT_FALSE(selected) << document;
    EXPECT_EQ(selected.error().message(), "配置中缺少 proxies") << document;
  }
}

}  // namespace
