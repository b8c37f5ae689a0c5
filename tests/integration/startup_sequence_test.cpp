// The start-up sequence with real files, a loopback rule-set server, the
// real system-proxy code on a GSettings keyfile, and stand-in cores.

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <vector>

#include "base/files.h"
#include "client/startup_sequence.h"
#include "fixtures/core/core_process.h"
#include "keyfile_settings.h"
#include "mihomo/manager.h"
#include "proxy/system_proxy.h"
#include "rules/downloader.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"

namespace {

using testing_support::LogCapture;
using testing_support::TempDir;

keyfile_settings::Environment* const kSettings = keyfile_settings::install();

constexpr int kSocks = static_cast<int>(mihomo::kSocksPort);
constexpr int kHttp = static_cast<int>(mihomo::kHTTPPort);

bool proxyPointsAtCore() {
  auto pointing = proxy::IsSystemProxyPointingAt(kSocks, kHttp);
  return pointing && *pointing;
}

class StartupSequence : public ::testing::Test {
 protected:
  StartupSequence() { EXPECT_TRUE(proxy::ClearSystemProxy()); }

  client::StartupSteps steps(std::string corePath, std::vector<client::MihomoRuleSetInfo> ruleSets = {}) {
    return {.locateCore = [corePath] { return corePath; },
            .loadStartupConfig = [ruleSets](const std::string&) {
              return client::AppConfig{.MihomoRuleSets = ruleSets};
            }};
  }

  TempDir home_;
  client::App app_{config::AppConfig{.AppName = "Korvath VPN", .Version = "3.0.4"}, home_.file(".korvath-vpn")};
};

TEST_F(StartupSequence, CreatesManagerAndDownloaderRunsHooksInOrderAndFetchesRuleSets) {
  testing_support::LoopbackHttpServer rules;
  rules.reply("GET", "/geoip.metadb", 200, "geo-ip-bytes");
  std::vector<std::string> calls;
  client::StartupHooks hooks{
      .platformStartup = [&] { calls.push_back("platform"); },
      .postTrayReady = [&] { calls.push_back("tray ready"); },
      .startTrayTask = [&] { calls.push_back("tray"); },
      .startTunRestore = [&] { calls.push_back("tun restore"); },
  };
  LogCapture log;
  auto tasks = client::runStartupSequence(
      app_, hooks, steps("/opt/korvath/mihomo", {{.name = "geoip-metadb", .url = rules.url("/geoip.metadb"),
                                                   .file = "geoip.metadb"}}));
  EXPECT_EQ(calls, (std::vector<std::string>{"platform", "tray ready", "tray", "tun restore"}));
  ASSERT_TRUE(app_.coreManager());
  EXPECT_EQ(app_.coreManager()->mihomoPath(), "/opt/korvath/mihomo");
  ASSERT_TRUE(app_.rulesDownloader());
  EXPECT_EQ(app_.rulesDownloader()->rulesDir(), home_.file(".korvath-vpn/rules"));
  EXPECT_TRUE(log.contains("[APP] 📦 使用代理内核: Mihomo (普通版本，不支持 Smart 组)"));

  ASSERT_TRUE(tasks.ruleSetDownload.valid());
  tasks.ruleSetDownload.wait();
  EXPECT_TRUE(log.contains("[APP] 🔄 开始下载 Mihomo 规则集文件..."));
  EXPECT_TRUE(log.contains("[APP] ✅ Mihomo 规则集下载完成")) << log.text();
  EXPECT_EQ(base::readFile(home_.file(".korvath-vpn/rules/geoip.metadb")), "geo-ip-bytes");
}

TEST_F(StartupSequence, SmartCoreLineAndNoDownloadWithoutRuleSets) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/korvath/extra/mihomo/SMART/mihomo", "[APP] 📦 使用代理内核: Mihomo Smart"},
      {"", "[APP] 📦 使用代理内核: Mihomo (普通版本，不支持 Smart 组)"},
  };
  for (const auto& [path, line] : cases) {
    SCOPED_TRACE(path);
    LogCapture log;
    auto tasks = client::runStartupSequence(app_, {}, steps(path));
    EXPECT_TRUE(log.contains(line)) << log.text();
    EXPECT_FALSE(tasks.ruleSetDownload.valid());
    EXPECT_FALSE(log.contains("规则集文件"));
    ASSERT_TRUE(app_.coreManager());
    EXPECT_EQ(app_.coreManager()->mihomoPath(), path);
  }
}

// Saves killed midway left their temporary files in each of the client's
// folders; the start removes the abandoned ones and keeps a fresh one, which
// a save still running may own.
TEST_F(StartupSequence, RemovesTemporaryFilesOfSavesKilledMidway) {
  const std::string config = app_.configDir();
  const std::vector<std::string> abandoned{config + "/user.json.tmp-a1B2c3", app_.dataDir() + "/nodes.json.tmp-D4e5F6",
                                           config + "/rules/default.yaml.tmp-g7H8i9"};
  const std::string fresh = config + "/user.json.tmp-Fresh1";
  for (const auto& folder : {config, app_.dataDir(), config + "/rules"}) ASSERT_TRUE(base::makeDirectories(folder));
  for (const auto& path : abandoned) {
    ASSERT_TRUE(base::writeFileAtomic(path, "half a save", base::kPlainFileMode));
    const timespec longAgo[2] = {{.tv_sec = 1, .tv_nsec = 0}, {.tv_sec = 1, .tv_nsec = 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), longAgo, 0), 0);
  }
  ASSERT_TRUE(base::writeFileAtomic(fresh, "a save in progress", base::kPlainFileMode));

  LogCapture log;
  client::runStartupSequence(app_, {}, steps(""));
  for (const auto& path : abandoned) {
    EXPECT_FALSE(base::pathExists(path)) << path;
    EXPECT_TRUE(log.contains("[APP] 🧹 已删除中断的保存留下的临时文件: " + path)) << log.text();
  }
  EXPECT_TRUE(base::pathExists(fresh));
}

// A client killed while connected leaves the proxy pointing at the core's
// ports; the next start clears it unless a core of the user still serves them.
TEST_F(StartupSequence, ProxyLeftByKilledClientIsClearedWhenNoCoreRuns) {
  ASSERT_TRUE(proxy::SetSystemProxy(kSocks, kHttp));
  LogCapture log;
  client::runStartupSequence(app_, {}, steps(""));
  EXPECT_FALSE(proxyPointsAtCore());
  EXPECT_TRUE(log.contains("[APP] ⚠️ 系统代理仍指向内核端口但内核未运行（上次未正常退出），已清除系统代理"));
}

TEST_F(StartupSequence, ProxyIsKeptWhileACoreRunsOrWhenItPointsElsewhere) {
  {
    fixture_core::CoreProcess core({.config = fmt::format("port: {}\n", fixture_core::freeLoopbackPort())});
    ASSERT_TRUE(core.waitForOutput("Initial configuration complete"));
    ASSERT_TRUE(proxy::SetSystemProxy(kSocks, kHttp));
    client::runStartupSequence(app_, {}, steps(""));
    EXPECT_TRUE(proxyPointsAtCore());
  }
  ASSERT_TRUE(proxy::SetSystemProxy(3128, 3129));  // the user's own proxy
  LogCapture log;
  EXPECT_FALSE(client::clearProxyLeftByKilledClient());
  auto ownProxy = proxy::IsSystemProxyPointingAt(3128, 3129);
  ASSERT_TRUE(ownProxy);
  EXPECT_TRUE(*ownProxy);
  EXPECT_FALSE(log.contains("已清除系统代理"));
}

}  // namespace
