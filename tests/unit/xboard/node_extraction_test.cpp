#include "xboard/node_extraction.h"

#include <gtest/gtest.h>

#include "base/yaml.h"
#include "support/temp_dir.h"

namespace xboard {
namespace {

base::Value yaml(std::string_view text) {
  auto value = base::parseYamlMap(text);
  EXPECT_TRUE(value) << value.error().message();
  return value ? *value : base::Value();
}

struct NameCase {
  const char* tag;
  const char* country;
  const char* name;
};

// Names the case in test lists (the default prints its bytes).
void PrintTo(const NameCase& c, std::ostream* os) {
  *os << '"' << c.tag << '"';
}

class NodeNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(NodeNameTest, CountryAndDisplayName) {
  const NameCase& c = GetParam();
  EXPECT_EQ(extractCountryFromTag(c.tag), c.country);
  EXPECT_EQ(formatNodeName(c.tag, extractCountryFromTag(c.tag)), c.name);
}

INSTANTIATE_TEST_SUITE_P(Table, NodeNameTest,
                         testing::Values(NameCase{"HK-香港 01", "HK", "HK 香港 01"},
                                         NameCase{"US_01", "US", "US 01"},
                                         NameCase{"us-01", "US", "US us-01"},
                                         NameCase{"JP", "JP", "JP"},
                                         NameCase{"JP-", "JP", "JP-"},
                                         NameCase{"Japan Tokyo", "JA", "JA Japan Tokyo"},
                                         NameCase{"hk01", "HK", "HK hk01"},
                                         NameCase{"1HK", "", "1HK"},
                                         NameCase{"香港 01", "", "香港 01"},
                                         NameCase{"\xF0\x9F\x87\xAD\xF0\x9F\x87\xB0 Hong Kong", "", "\xF0\x9F\x87\xAD\xF0\x9F\x87\xB0 Hong Kong"},
                                         NameCase{"", "", "未命名节点"},
                                         NameCase{"H", "", "H"},
                                         NameCase{"SG-_x", "SG", "SG x"},
                                         NameCase{"SG_-x", "SG", "SG -x"}));

TEST(FormatNodeNameTest, KeepsNamesThatDoNotStartWithTheGivenCode) {
  EXPECT_EQ(formatNodeName("HK-01", "US"), "HK-01");
  EXPECT_EQ(formatNodeName("HK-01", ""), "HK-01");
}

TEST(ClashMetaExtractionTest, TakesKnownTypesWithTheirCredentials) {
  const auto config = yaml(R"(
proxies:
  - {name: HK-ss, type: ss, server: hk.example, port: 8388, cipher: aes-256-gcm, password: pw-ss}
  - {name: US-vmess, type: vmess, server: us.example, port: 443, uuid: uuid-vmess}
  - {name: JP-vless, type: vless, server: jp.example, port: 443.9, uuid: uuid-vless}
  - {name: SG-trojan, type: trojan, server: sg.example, port: "443", password: pw-trojan}
  - {name: tuic-a, type: tuic, server: t.example, port: 1, token: tok, password: pw-tuic}
  - {name: tuic-b, type: tuic, server: t.example, port: 2, password: pw-tuic}
  - {name: hy, type: hysteria, server: h.example, port: 3, auth_str: a2, password: pw-hy}
  - {name: hy-dash, type: hysteria, port: 4, auth-str: a1, auth_str: a2}
  - {name: wg, type: wireguard, port: 5, private_key: key2}
  - {name: ssh, type: ssh, password: 7}
  - {name: juicity, type: juicity, uuid: uuid-j}
  - {name: HY2, type: hysteria2, server: x, port: 6}
  - {name: socks, type: socks5}
  - {name: upper, type: SS}
  - just a text
  - [a, list]
)");
  auto nodes = extractNodesFromClashMeta(config);
  ASSERT_TRUE(nodes) << nodes.error().message();
  const std::vector<Node> expected = {
      {"HK-ss", "HK ss", "ss", "hk.example", 8388, "aes-256-gcm", "pw-ss", "HK"},
      {"US-vmess", "US vmess", "vmess", "us.example", 443, "auto", "uuid-vmess", "US"},
      {"JP-vless", "JP vless", "vless", "jp.example", 443, "none", "uuid-vless", "JP"},
      {"SG-trojan", "SG trojan", "trojan", "sg.example", 0, "none", "pw-trojan", "SG"},
      {"tuic-a", "TU tuic-a", "tuic", "t.example", 1, "none", "tok", "TU"},
      {"tuic-b", "TU tuic-b", "tuic", "t.example", 2, "none", "pw-tuic", "TU"},
      {"hy", "HY hy", "hysteria", "h.example", 3, "none", "a2", "HY"},
      {"hy-dash", "HY hy-dash", "hysteria", "", 4, "none", "a1", "HY"},
      {"wg", "WG wg", "wireguard", "", 5, "none", "key2", "WG"},
      {"ssh", "SS ssh", "ssh", "", 0, "none", "", "SS"},
      {"juicity", "JU juicity", "juicity", "", 0, "none", "uuid-j", "JU"},
  };
  EXPECT_EQ(*nodes, expected);
}

TEST(ClashMetaExtractionTest, WithoutAProxyListFails) {
  auto nodes = extractNodesFromClashMeta(yaml("proxies: {a: b}"));
  ASSERT_FALSE(nodes);
  EXPECT_EQ(nodes.error().message(), "配置中缺少 proxies");
}

TEST(SingBoxExtractionTest, TakesKnownTypesWithTheirCredentials) {
  const auto config = yaml(R"(
outbounds:
  - {tag: HK-vmess, type: vmess, server: hk.example, server_port: 443, uuid: u1}
  - {tag: US-vless, type: vless, server: us.example, server_port: 8443.0, password: p2}
  - {tag: JP-ss, type: shadowsocks, server: jp.example, server_port: 8388, method: chacha20-ietf-poly1305, password: p3}
  - {tag: SG-trojan, type: trojan, server: sg.example, server_port: "443", password: p4}
  - {tag: direct, type: direct}
  - {tag: sel, type: selector}
  - 42
)");
  auto nodes = extractNodesFromSingBox(config);
  ASSERT_TRUE(nodes) << nodes.error().message();
  const std::vector<Node> expected = {
      {"HK-vmess", "HK vmess", "vmess", "hk.example", 443, "auto", "u1", "HK"},
      {"US-vless", "US vless", "vless", "us.example", 8443, "auto", "p2", "US"},
      {"JP-ss", "JP ss", "shadowsocks", "jp.example", 8388, "chacha20-ietf-poly1305", "p3", "JP"},
      {"SG-trojan", "SG trojan", "trojan", "sg.example", 0, "none", "p4", "SG"},
  };
  EXPECT_EQ(*nodes, expected);
}

TEST(ExtractNodesTest, RecognisesTheFormatByItsLists) {
  auto both = extractNodes(yaml("outbounds: [{tag: a, type: vmess}]\nproxies: [{name: b, type: ss}]"));
  ASSERT_TRUE(both);
  ASSERT_EQ(both->size(), 1u);
  EXPECT_EQ(both->front().Tag, "a");

  auto clash = extractNodes(yaml("outbounds: text\nproxies: [{name: b, type: ss}]"));
  ASSERT_TRUE(clash);
  EXPECT_EQ(clash->front().Tag, "b");

  for (const base::Value& config : {base::Value(base::Map{}), yaml("proxies: {}"), yaml("rules: []")}) {
    auto none = extractNodes(config);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "配置格式不支持：既不是 Sing-Box 也不是 Clash Meta");
  }
}

TEST(ExtractNodesTest, AConfigurationWithoutUsableProxiesGivesNoNodes) {
  auto nodes = extractNodes(yaml("proxies: [{name: a, type: http}]"));
  ASSERT_TRUE(nodes);
  EXPECT_TRUE(nodes->empty());
}

class PackageInfoTest : public testing::Test {
 protected:
  // Dates are local: pin the zone so the expected texts hold anywhere.
  testing_support::ScopedEnv zone{"TZ", "CST-8"};
  void SetUp() override { tzset(); }
  void TearDown() override { tzset(); }
};

TEST_F(PackageInfoTest, PackageNameComesFromThePlanThenThePlanNameThenADefault) {
  SubscribeInfo info;
  EXPECT_EQ(buildPackageInfo(info, std::nullopt, {}).PackageName, "默认套餐");
  info.Plan = Plan{1, ""};
  EXPECT_EQ(buildPackageInfo(info, std::nullopt, {}).PackageName, "默认套餐");
  info.PlanName = "Monthly";
  EXPECT_EQ(buildPackageInfo(info, std::nullopt, {}).PackageName, "Monthly");
  info.Plan = Plan{1, "Yearly"};
  EXPECT_EQ(buildPackageInfo(info, std::nullopt, {}).PackageName, "Yearly");
}

TEST_F(PackageInfoTest, DueDateIsTheLocalDateOfAPositiveExpiry) {
  SubscribeInfo info;
  EXPECT_EQ(buildPackageInfo(info, std::nullopt, {}).NextDueDate, std::nullopt);
  info.ExpiredAt = 0;
  EXPECT_EQ(buildPackageInfo(info, std::nullopt, {}).NextDueDate, std::nullopt);
  info.ExpiredAt = -5;
  EXPECT_EQ(buildPackageInfo(info, std::nullopt, {}).NextDueDate, std::nullopt);
  // 2024-03-31 17:00 UTC is already April 1st in Shanghai.
  info.ExpiredAt = 1711904400;
  EXPECT_EQ(buildPackageInfo(info, std::nullopt, {}).NextDueDate, "2024-04-01");
}

TEST_F(PackageInfoTest, CopiesTrafficAndTheSummarysUuid) {
  SubscribeInfo info;
  info.TransferEnable = 100;
  info.Upload = 7;
  info.Download = 9;
  UserInfo user;
  user.UUID = "u-1";
  const Node node{"HK", "HK", "ss", "h", 1, "aes", "pw", "HK"};
  const PackageInfo package = buildPackageInfo(info, user, {node});
  EXPECT_EQ(package.UUID, "u-1");
  EXPECT_EQ(package.TransferEnable, 100);
  EXPECT_EQ(package.Upload, 7);
  EXPECT_EQ(package.Download, 9);
  EXPECT_EQ(package.Nodes, std::vector<Node>{node});
}

}  // namespace
}  // namespace xboard
