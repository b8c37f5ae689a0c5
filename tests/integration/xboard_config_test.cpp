// Configuration downloads and node extraction against the fixture panel.

#include <fmt/format.h>

#include "base/yaml.h"
#include "fixtures/panel/body_encoding.h"
#include "fixtures/panel/text_codec.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "xboard_adapter_support.h"

namespace xboard_testing {
namespace {

using nlohmann::json;

const std::string kYaml =
    "proxies:\n"
    "  - {name: HK-香港 01, type: ss, server: hk.example, port: 8388, cipher: aes-256-gcm, password: pw}\n"
    "rules:\n  - MATCH,DIRECT\n";

class ConfigTest : public PanelTest {
 protected:
  // Signs in and serves `answer` (merged onto the panel's own) for the configuration.
  base::Result<base::Value> fetchWith(const json& answer) {
    overrideAnswers({{"GET " + kMetaPath, answer}});
    adapter_ = signedInAdapter();
    return adapter_->GetClashMetaConfig();
  }
  std::unique_ptr<xboard::Adapter> adapter_;
};

TEST_F(ConfigTest, SendsTheConfigurationHeaders) {
  auto adapter = signedInAdapter();
  panel().clearRequests();
  ASSERT_TRUE(adapter->GetClashMetaConfig());
  const auto sent = panel().requestsTo(kMetaPath);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), kAuthData);
  EXPECT_EQ(sent[0].header("Accept"), "application/yaml, text/yaml, text/plain, */*");
  EXPECT_EQ(sent[0].header("User-Agent"), adapter->getUserAgent());
  EXPECT_EQ(sent[0].header("Accept-Language"), "zh-CN,zh;q=0.9,en;q=0.8");
  EXPECT_EQ(sent[0].header("Accept-Encoding"), "gzip, deflate, br");
  EXPECT_EQ(sent[0].header("Connection"), "keep-alive");
  EXPECT_EQ(sent[0].header("Cache-Control"), "no-cache");
  EXPECT_EQ(sent[0].header("Pragma"), "no-cache");
}

TEST_F(ConfigTest, LogsTheStepsWithAMaskedCredential) {
  auto adapter = signedInAdapter();
  testing_support::LogCapture log;
  ASSERT_TRUE(adapter->GetClashMetaConfig());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "[Xboard] 🔄 获取 Clash Meta 配置: " + panel().baseUrl() + kMetaPath,
                             "[Xboard] 🔄 发送配置请求...",
                             "[Xboard] 📋 Authorization: ******...",
                             "[Xboard] 📡 配置响应状态: HTTP 200",
                         }));
}

TEST_F(ConfigTest, DecodesByTheExactContentEncoding) {
  struct Case {
    const char* encoding;
    bool parses;
  };
  for (const Case c : {Case{"gzip", true}, Case{"br", true}, Case{"identity", true}, Case{"deflate", false}}) {
    SCOPED_TRACE(c.encoding);
    auto config = fetchWith({{"body", kYaml}, {"content_encoding", c.encoding}});
    if (c.parses) {
      ASSERT_TRUE(config) << config.error().message();
      EXPECT_EQ(*config, base::parseYamlMap(kYaml).value());
    } else {
      ASSERT_FALSE(config);
      EXPECT_TRUE(config.error().message().starts_with("解析 Clash Meta 配置失败: ")) << config.error().message();
    }
  }
}

TEST_F(ConfigTest, OnlyTheExactWordGzipIsDecoded) {
  // Upper case is not "gzip": the plain body is used as it came.
  auto config = fetchWith({{"body", kYaml}, {"headers", {{"Content-Encoding", "GZIP"}}}});
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(*config, base::parseYamlMap(kYaml).value());
}

TEST_F(ConfigTest, FailuresGiveThePartsWords) {
  const std::string longBody(2000, 'e');
  const std::string exactBody(500, 'f');
  struct Case {
    const char* name;
    json answer;
    std::string message;
  };
  const Case cases[] = {
      {"403", {{"status", 403}, {"json", {{"status", "fail"}, {"message", "x"}}}}, "NO_SUBSCRIPTION: 用户没有有效订阅"},
      {"500 with a long body", {{"status", 500}, {"body", longBody}},
       "获取 Clash Meta 配置失败: HTTP 500, " + longBody.substr(0, 500) + "..."},
      {"502 with exactly 500 bytes", {{"status", 502}, {"body", exactBody}}, "获取 Clash Meta 配置失败: HTTP 502, " + exactBody},
      {"a cut error answer", {{"status", 500}, {"body", longBody}, {"drop", "mid_body"}}, "获取 Clash Meta 配置失败: HTTP 500, "},
      {"gzip that is not gzip", {{"body", kYaml}, {"headers", {{"Content-Encoding", "gzip"}}}},
       "gzip 解压失败: gzip: invalid header"},
      {"an empty gzip body", {{"body", ""}, {"headers", {{"Content-Encoding", "gzip"}}}}, "gzip 解压失败: EOF"},
      {"a cut answer", {{"drop", "mid_body"}}, "读取响应体失败: unexpected EOF"},
      {"a list", {{"body", "- a\n- b\n"}}, "解析 Clash Meta 配置失败: yaml: the document is a list, not a mapping"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = fetchWith(c.answer);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().message(), c.message);
  }
}

TEST_F(ConfigTest, ACutGzipStreamIsAReadFailure) {
  std::string gzip = fixture_panel::encodeBody(fixture_panel::Coding::Gzip, kYaml);
  gzip.resize(gzip.size() - 8);
  auto config = fetchWith({{"body_base64", fixture_panel::encodeBase64(gzip)},
                           {"headers", {{"Content-Encoding", "gzip"}}}});
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message(), "读取响应体失败: unexpected EOF");
}

TEST_F(ConfigTest, AnEmptyBodyIsAnEmptyConfigurationWithoutNodes) {
  auto config = fetchWith({{"body", ""}});
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(*config, base::Value(base::Map{}));
  auto package = adapter_->ExtractNodes(*config);
  ASSERT_FALSE(package);
  EXPECT_EQ(package.error().message(), "配置格式不支持：既不是 Sing-Box 也不是 Clash Meta");
}

TEST_F(ConfigTest, HostileDocumentsGiveClearErrors) {
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "[";
  std::string laughs = "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
  for (char level = 'b'; level <= 'j'; ++level) {
    const char previous = static_cast<char>(level - 1);
    laughs += std::string(1, level) + ": &" + level + " [";
    for (int i = 0; i < 9; ++i) laughs += std::string(i ? ",*" : "*") + previous;
    laughs += "]\n";
  }
  struct Case {
    const char* name;
    json answer;
  };
  const Case cases[] = {
      {"nested thousands of levels deep", {{"body", "proxies: " + deep}}},
      {"nested maps", {{"body_repeat", {{"text", "{a: "}, {"count", 20000}}}}},
      {"exploding aliases", {{"body", laughs}}},
      {"invalid UTF-8", {{"body_base64", fixture_panel::encodeBase64("proxies:\n  - {name: \"\xff\xfe\", type: ss}\n")}}},
      {"a tab and a colon in the wrong places", {{"body", "a:\n\t- b: : :\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = fetchWith(c.answer);
    ASSERT_FALSE(config);
    EXPECT_TRUE(config.error().message().starts_with("解析 Clash Meta 配置失败: yaml: ")) << config.error().message();
  }
}

TEST_F(ConfigTest, AGzipBombStopsAtTheDecodedLimit) {
  auto config = fetchWith({{"body_repeat", {{"text", std::string(1024, ' ')}, {"count", 68'000}}},
                           {"content_encoding", "gzip"}});
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().message(), "读取响应体失败: decoded body too large (limit 67108864 bytes)");
}

TEST_F(ConfigTest, AHugeBodyStopsAtTheBodyLimit) {
  auto config = fetchWith({{"body_repeat", {{"text", "#" + std::string(1023, '-') + "\n"}, {"count", 68'000}}}});
  ASSERT_FALSE(config);
  EXPECT_TRUE(config.error().message().starts_with("读取响应体失败: ")) << config.error().message();
  EXPECT_TRUE(config.error().contains("too large")) << config.error().message();
}

TEST_F(ConfigTest, SingBoxConfigurationIsJson) {
  auto adapter = signedInAdapter();
  panel().clearRequests();
  testing_support::LogCapture log;
  auto config = adapter->GetSingBoxConfig();
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[Xboard] 🔄 获取 SingBox 配置: " + panel().baseUrl() +
                                                  "/api/v1/node-info/sing-box"});
  const auto sent = panel().requestsTo("/api/v1/node-info/sing-box");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Accept"), "application/json, text/plain, */*");
  EXPECT_EQ(sent[0].header("Accept-Encoding"), "gzip, deflate, br");

  auto package = adapter->ExtractNodes(*config);
  ASSERT_TRUE(package) << package.error().message();
  ASSERT_EQ(package->Nodes.size(), 1u);
  EXPECT_EQ(package->Nodes[0], (xboard::Node{"JP-01", "JP 01", "vmess", "jp.example", 443, "auto", "u-1", "JP"}));
}

TEST_F(ConfigTest, SingBoxFailuresGiveTheirOwnWords) {
  struct Case {
    const char* name;
    json answer;
    std::string message;
  };
  const std::string longBody(900, 'x');
  const Case cases[] = {
      {"403", {{"status", 403}, {"body", "forbidden"}}, "获取 SingBox 配置失败: HTTP 403, forbidden"},
      {"a long error", {{"status", 500}, {"body", longBody}}, "获取 SingBox 配置失败: HTTP 500, " + longBody.substr(0, 500) + "..."},
      {"an array", {{"json", json::array()}},
       "解析 SingBox 配置失败: json: cannot unmarshal array into Go value of type map[string]interface {}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    overrideAnswers({{"GET /api/v1/node-info/sing-box", c.answer}});
    auto adapter = signedInAdapter();
    testing_support::LogCapture log;
    auto config = adapter->GetSingBoxConfig();
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().message(), c.message);
    EXPECT_EQ(log.lines().size(), 1u);  // only the first line
  }
  overrideAnswers({{"GET /api/v1/node-info/sing-box", {{"body", "{\"outbounds\": ["}}}});
  auto broken = signedInAdapter()->GetSingBoxConfig();
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message().starts_with("解析 SingBox 配置失败: json: ")) << broken.error().message();
}

// The node-name table, end to end: names served by the panel, the package
// the page receives.
TEST_F(ConfigTest, NodeNamesAndCountriesFromThePanel) {
  struct Row {
    const char* tag;
    const char* country;
    const char* name;
  };
  const Row rows[] = {
      {"HK-香港 01", "HK", "HK 香港 01"}, {"US_01", "US", "US 01"},       {"us-01", "US", "US us-01"},
      {"JP", "JP", "JP"},                 {"JP-", "JP", "JP-"},           {"Japan Tokyo", "JA", "JA Japan Tokyo"},
      {"hk01", "HK", "HK hk01"},          {"1HK", "", "1HK"},             {"香港 01", "", "香港 01"},
      {"🇭🇰 Hong Kong", "", "🇭🇰 Hong Kong"}, {"", "", "未命名节点"},
  };
  std::string yaml = "proxies:\n";
  for (const Row& row : rows) yaml += fmt::format("  - {{name: \"{}\", type: vmess, server: s, port: 1, uuid: u}}\n", row.tag);
  yaml += "  - {name: HY2, type: hysteria2, server: s, port: 1}\n";

  auto config = fetchWith({{"body", yaml}, {"content_encoding", "br"}});
  ASSERT_TRUE(config) << config.error().message();
  auto package = adapter_->ExtractNodes(*config);
  ASSERT_TRUE(package) << package.error().message();
  EXPECT_EQ(package->PackageName, "Standard");
  EXPECT_EQ(package->NextDueDate, std::nullopt);
  ASSERT_EQ(package->Nodes.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].tag);
    EXPECT_EQ(package->Nodes[i].Tag, rows[i].tag);
    EXPECT_EQ(package->Nodes[i].Country, rows[i].country);
    EXPECT_EQ(package->Nodes[i].Name, rows[i].name);
  }
}

}  // namespace
}  // namespace xboard_testing
