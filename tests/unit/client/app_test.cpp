#include "client/app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "config/build_settings.h"
#include "mihomo/manager.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using testing_support::LogCapture;
using testing_support::ScopedEnv;
using testing_support::TempDir;

TEST(App, NewAppPlacesConfigurationInHomeAndTouchesNothing) {
  TempDir home;
  ScopedEnv homeEnv("HOME", home.path().c_str());
  auto app = client::NewApp({.AppName = "Korvath VPN", .Version = "3.0.4"});
  EXPECT_EQ(app->configDir(), home.path() + "/.korvath-vpn");
  EXPECT_EQ(app->dataDir(), home.path() + "/.korvath-vpn/data");
  EXPECT_EQ(app->configMgr().GetConfigDir(), app->configDir());
  EXPECT_EQ(app->storageMgr().dataDir(), app->dataDir());
  EXPECT_FALSE(std::filesystem::exists(app->configDir()));
}

TEST(App, GetVersionReturnsIdentityVersion) {
  LogCapture logs;
  client::App app({.Version = "3.0.4"}, "/nonexistent");
  EXPECT_EQ(app.GetVersion(), "3.0.4");
  EXPECT_TRUE(logs.contains("[AppUpdate] 📦 当前应用版本 (从 appConfig): 3.0.4"));
}

TEST(App, GetVersionFallsBackAndWarnsWhenVersionIsEmpty) {
  ScopedEnv noVersion("APP_VERSION", nullptr);
  LogCapture logs;
  client::App app({}, "/nonexistent");
  EXPECT_EQ(app.GetVersion(), "1.0.0");
  EXPECT_TRUE(logs.contains("[AppUpdate] ⚠️ appConfig.Version 为空: \"\""));
  EXPECT_TRUE(logs.contains("[AppUpdate] ⚠️ 使用回退版本 (config.GetConfig): 1.0.0"));
  EXPECT_TRUE(logs.contains("[AppUpdate] ❌ 警告：版本号注入可能失败，返回默认值 1.0.0"));

  ScopedEnv fromEnvironment("APP_VERSION", "4.1.0");
  LogCapture quiet;
  EXPECT_EQ(app.GetVersion(), "4.1.0");
  EXPECT_FALSE(quiet.contains("版本号注入可能失败"));
}

TEST(App, PlatformAndUserAgentNameThisBuild) {
  client::App app({}, "/nonexistent");
  auto platform = app.GetPlatform();
  EXPECT_EQ(platform.at("os"), "linux");
  EXPECT_FALSE(platform.at("arch").empty());
  EXPECT_EQ(client::getAppUserAgent(), std::string("PLOVERAPP/") + config::build::kVersion +
                                           " (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)");
}

// A quit in the first seconds, while the start-up TUN restore still waits,
// ends the restore with the application object: nothing of it runs on a
// destroyed one.
TEST(App, QuitRightAfterStartEndsTheTunRestoreWithTheApplication) {
  TempDir home;
  ScopedEnv runtime("PLOVER_RUNTIME_DIR", home.file("run").c_str());
  auto app = std::make_unique<client::App>(config::AppConfig{.AppName = "Korvath VPN", .Version = "3.0.4"},
                                           home.file(".korvath-vpn"));
  ASSERT_TRUE(app->configMgr().SaveUserConfig({.TUNEnabled = true}));
  app->setCoreManager(mihomo::NewManager("", app->configDir()));
  LogCapture logs;
  client::tunRestoreTask(*app)();
  app->Quit();
  app.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // past the restore's first wait
  EXPECT_FALSE(logs.contains("[APP] 🔄 检测到用户配置中 TUN 已启用")) << logs.text();
}

}  // namespace
