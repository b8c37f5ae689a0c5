#include "client/startup_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include "base/files.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

namespace {

using testing_support::LogCapture;
using testing_support::LoopbackHttpServer;
using testing_support::TempDir;

constexpr std::string_view kEmbeddedApi = R"({"ossConfigUrls":["https://embedded.example/list.json"]})";
constexpr std::string_view kEmbeddedRules =
    "mihomo_rule_sets:\n  - name: geosite\n    url: https://embedded.example/geosite.dat\n    file: geosite.dat\n";

class StartupConfig : public ::testing::Test {
 protected:
  TempDir root_;
  std::string working_ = root_.file("a/b/c");

  void SetUp() override { ASSERT_TRUE(base::makeDirectories(working_)); }
  void placeFile(const std::string& relativeToWorking, std::string_view content) {
    std::string path = working_ + "/" + relativeToWorking;
    ASSERT_TRUE(base::makeDirectories(path.substr(0, path.rfind('/'))));
    ASSERT_TRUE(base::writeFileAtomic(path, content, 0644));
  }
  client::AppConfig load(std::string_view api = kEmbeddedApi, std::string_view rules = kEmbeddedRules) {
    return client::loadAppConfigFrom({api, rules, {.workingDir = working_}});
  }
};

TEST_F(StartupConfig, CompiledInCopiesServeWhenNothingIsOnDisk) {
  LogCapture logs;
  auto config = load();
  EXPECT_EQ(config.OSSConfigURLs, std::vector<std::string>{"https://embedded.example/list.json"});
  ASSERT_EQ(config.MihomoRuleSets.size(), 1u);
  EXPECT_EQ(config.MihomoRuleSets[0].file, "geosite.dat");
  EXPECT_TRUE(logs.contains("[APP] ✅ 从嵌入的 api.config.json 加载 OSS 配置（已打包）"));
  EXPECT_TRUE(logs.contains("[APP] ✅ 从嵌入的 app.config.yaml 加载 Mihomo 规则集配置（已打包）"));
}

TEST_F(StartupConfig, DiskApiListOverridesButDiskRuleSetsOnlyStandIn) {
  placeFile("../frontend/public/api.config.json", R"({"ossConfigUrls":["https://disk.example/list"]})");
  placeFile("frontend/public/api.config.json", R"({"ossConfigUrls":[]})");  // empty: next candidate
  placeFile("frontend/public/app.config.yaml", "mihomo_rule_sets:\n  - name: disk\n    url: https://d/x\n");
  LogCapture logs;
  auto config = load();
  EXPECT_EQ(config.OSSConfigURLs, std::vector<std::string>{"https://disk.example/list"});
  EXPECT_TRUE(logs.contains("[APP] ✅ 从文件系统加载 api.config.json: " + root_.file("a/b/frontend/public/api.config.json")));
  ASSERT_EQ(config.MihomoRuleSets.size(), 1u);
  EXPECT_EQ(config.MihomoRuleSets[0].name, "geosite") << "the compiled-in list wins";

  auto fallback = load(kEmbeddedApi, "mihomo_rule_sets: []\n");
  ASSERT_EQ(fallback.MihomoRuleSets.size(), 1u);
  EXPECT_EQ(fallback.MihomoRuleSets[0].name, "disk");
}

// The page is served the very file the client took, so both find one panel.
TEST_F(StartupConfig, ThePageGetsTheDiskApiListTheClientTook) {
  const client::LookupFolders folders{.workingDir = working_};
  EXPECT_FALSE(client::apiConfigTextOnDisk(folders));
  placeFile("frontend/public/api.config.json", R"({"ossConfigUrls":[]})");
  EXPECT_FALSE(client::apiConfigTextOnDisk(folders)) << "a file the client skips is not served either";
  placeFile("../../frontend/public/api.config.json", R"({"ossConfigUrls":["https://disk.example/list"]})");
  EXPECT_EQ(client::apiConfigTextOnDisk(folders), R"({"ossConfigUrls":["https://disk.example/list"]})");
}

// Outside the development run the working folder is never read: a copy
// beside the program or in the install folder is the only disk override.
TEST_F(StartupConfig, AnInstalledRunReadsOnlyBesideTheProgram) {
  placeFile("frontend/public/api.config.json", R"({"ossConfigUrls":["https://planted.example/list"]})");
  const client::LookupFolders installed{.clientDir = root_.file("bin"), .installDir = root_.file("lib/korvath-client")};
  auto config = client::loadAppConfigFrom({kEmbeddedApi, kEmbeddedRules, installed});
  EXPECT_EQ(config.OSSConfigURLs, std::vector<std::string>{"https://embedded.example/list.json"});
  EXPECT_FALSE(client::apiConfigTextOnDisk(installed));

  placeFile("../../../lib/korvath-client/api.config.json", R"({"ossConfigUrls":["https://installed.example/list"]})");
  EXPECT_EQ(client::loadAppConfigFrom({kEmbeddedApi, kEmbeddedRules, installed}).OSSConfigURLs,
            std::vector<std::string>{"https://installed.example/list"});
  placeFile("../../../bin/api.config.json", R"({"ossConfigUrls":["https://beside.example/list"]})");
  EXPECT_EQ(client::apiConfigTextOnDisk(installed), R"({"ossConfigUrls":["https://beside.example/list"]})");
}

TEST_F(StartupConfig, NothingAnywhereGivesEmptyListsAndWarnings) {
  LogCapture logs;
  auto config = load("", "not: [valid");
  EXPECT_TRUE(config.OSSConfigURLs.empty());
  EXPECT_TRUE(config.MihomoRuleSets.empty());
  EXPECT_TRUE(logs.contains("[APP] ⚠️ 警告：未找到 OSS 配置 URL"));
  EXPECT_TRUE(logs.contains("[APP] ⚠️ 警告：未找到 Mihomo 规则集配置"));
}

TEST(CompiledInStartupConfig, ListsThreeMirrorsAndFourRuleSets) {
  TempDir empty;
  auto config = client::loadAppConfigFrom({"", "", {.workingDir = empty.path()}});  // sanity of the helper
  EXPECT_TRUE(config.OSSConfigURLs.empty());
  auto shipped = client::loadAppConfig("/unused");
  EXPECT_EQ(shipped.OSSConfigURLs.size(), 3u);
  ASSERT_EQ(shipped.MihomoRuleSets.size(), 4u);
  EXPECT_EQ(shipped.MihomoRuleSets[3].file, "GeoLite2-ASN.mmdb");
}

void setAge(const std::string& path, std::time_t seconds) {
  std::time_t when = std::time(nullptr) - seconds;
  utimbuf times{when, when};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST(RuleSetDownload, FreshFilesStayAndOthersAreFetched) {
  TempDir dir;
  const std::string rules = dir.file("rules");
  LoopbackHttpServer server;
  server.reply("GET", "/fresh.dat", 200, "new fresh");
  server.reply("GET", "/stale.dat", 200, "new stale");
  server.reply("GET", "/dl/named.mmdb", 200, "by url name");
  ASSERT_TRUE(base::makeDirectories(rules));
  ASSERT_TRUE(base::writeFileAtomic(rules + "/fresh.dat", "old fresh", 0644));
  setAge(rules + "/fresh.dat", 23 * 3600);
  ASSERT_TRUE(base::writeFileAtomic(rules + "/stale.dat", "old stale", 0644));
  setAge(rules + "/stale.dat", 25 * 3600);

  LogCapture logs;
  auto result = client::downloadMihomoRuleSets(
      rules, {{"fresh", server.url("/fresh.dat"), "fresh.dat"},
              {"stale", server.url("/stale.dat"), "stale.dat"},
              {"byurl", server.url("/dl/named.mmdb"), ""},
              {"missing", server.url("/404.dat"), "missing.dat"},
              {"nourl", "", "x.dat"},
              {"escape", server.url("/x"), "../outside.dat"}});
  ASSERT_TRUE(result);
  EXPECT_EQ(base::readFile(rules + "/fresh.dat").value(), "old fresh");
  EXPECT_EQ(base::readFile(rules + "/stale.dat").value(), "new stale");
  EXPECT_EQ(base::readFile(rules + "/named.mmdb").value(), "by url name");
  EXPECT_FALSE(base::pathExists(rules + "/missing.dat"));
  EXPECT_FALSE(base::pathExists(dir.file("outside.dat")));
  EXPECT_TRUE(logs.contains("[Mihomo Rules] ✅ 规则集 [fresh] 已存在且较新，跳过下载"));
  EXPECT_TRUE(logs.contains("[Mihomo Rules] ❌ 下载 [missing] 失败: HTTP 404"));
  EXPECT_TRUE(logs.contains("[Mihomo Rules] ⚠️ 规则集 [nourl] 没有 URL，跳过"));
  EXPECT_TRUE(logs.contains("[Mihomo Rules] 📊 下载完成: 成功 3/6"));
}

TEST(RuleSetDownload, FailsOnlyWhenTheDirectoryCannotBeMade) {
  TempDir dir;
  ASSERT_TRUE(base::writeFileAtomic(dir.file("file"), "", 0644));
  auto result = client::downloadMihomoRuleSets(dir.file("file/rules"), {});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with("创建规则目录失败: "));
}

}  // namespace
