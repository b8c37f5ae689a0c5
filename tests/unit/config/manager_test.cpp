#include "config/manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/log.h"
#include "config/build_settings.h"
#include "config/envelope.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using testing_support::LogCapture;
using testing_support::ScopedEnv;
using testing_support::TempDir;

class Settings : public ::testing::Test {
 protected:
  ScopedEnv noKey_{"DUNMERE_CONFIG_KEY", nullptr};
  TempDir dir_;
  config::Manager manager_{dir_.path() + "/.korvath-vpn"};

  std::string fileContent() const { return base::readFile(manager_.settingsPath()).value(); }
  void writeRaw(const std::string& content) const {
    ASSERT_TRUE(base::makeDirectories(manager_.GetConfigDir()));
    ASSERT_TRUE(base::writeFileAtomic(manager_.settingsPath(), content, 0600));
  }
};

TEST_F(Settings, MissingFileGivesDefaultsAndCreatesNothing) {
  auto loaded = manager_.LoadUserConfig();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, config::UserConfig{.ProxyMode = "RULE"});
  EXPECT_FALSE(base::pathExists(manager_.GetConfigDir()));
}

TEST_F(Settings, SaveCreatesDirectoryAndLoadsBackSealed) {
  config::UserConfig saved{.Email = "u@example.com", .Password = "pw", .RememberMe = true, .AutoConnect = true,
                           .LastNode = "HK-01", .ProxyMode = "GLOBAL", .TUNEnabled = true, .RuleRenew = 7,
                           .AllowLAN = true};
  ASSERT_TRUE(manager_.SaveUserConfig(saved));
  EXPECT_TRUE(config::isEncrypted(fileContent()));
  EXPECT_EQ(std::filesystem::status(manager_.settingsPath()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(manager_.LoadUserConfig().value(), saved);
}

TEST_F(Settings, EmptyFieldsAreLeftOutOfTheRecord) {
  EXPECT_EQ(config::userConfigToJson(config::UserConfig{.Email = "a"}),
            "{\n  \"email\": \"a\",\n  \"remember_me\": false,\n  \"auto_connect\": false\n}");
}

TEST_F(Settings, AllowLanIsWrittenOnlyWhenOnAndReadBack) {
  EXPECT_EQ(config::userConfigToJson(config::UserConfig{.Email = "a", .AllowLAN = true}),
            "{\n  \"email\": \"a\",\n  \"remember_me\": false,\n  \"auto_connect\": false,\n  \"allow_lan\": true\n}");
  EXPECT_TRUE(config::userConfigFromJson(R"({"allow_lan":true})").value().AllowLAN);
  EXPECT_FALSE(config::userConfigFromJson(R"({"email":"a"})").value().AllowLAN);
  EXPECT_FALSE(config::userConfigFromJson(R"({"allow_lan":"yes"})"));
}

TEST_F(Settings, PlainFileIsReadThenSealedOnce) {
  writeRaw(R"({"email":"a","remember_me":true,"unknown":[1,2]})");
  LogCapture logs;
  auto loaded = manager_.LoadUserConfig();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->Email, "a");
  EXPECT_TRUE(loaded->RememberMe);
  EXPECT_EQ(loaded->ProxyMode, "") << "not defaulted when a file exists";
  EXPECT_TRUE(logs.contains("[Config] 🔒 检测到未加密的用户配置文件，自动加密..."));
  EXPECT_TRUE(logs.contains("[Config] ✅ 用户配置文件已自动加密"));
  const std::string sealed = fileContent();
  EXPECT_TRUE(config::isEncrypted(sealed));

  LogCapture second;
  EXPECT_EQ(manager_.LoadUserConfig().value(), *loaded);
  EXPECT_FALSE(second.contains("自动加密"));
  EXPECT_EQ(fileContent(), sealed) << "a sealed file is not rewritten by a load";
}

TEST_F(Settings, UnreadableContentFailsAndIsLeftUntouched) {
  std::string sealedElsewhere;
  {
    ScopedEnv other("DUNMERE_CONFIG_KEY", "someone else's passphrase");
    sealedElsewhere = config::encryptConfig(R"({"email":"a"})").value();
  }
  const std::string cases[] = {"", "garbage \x01\x02", sealedElsewhere, R"({"remember_me":"yes"})", "[1,2]"};
  for (const auto& content : cases) {
    SCOPED_TRACE(content);
    writeRaw(content);
    auto loaded = manager_.LoadUserConfig();
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message().starts_with("解析用户配置失败: ")) << loaded.error().message();
    ASSERT_NE(loaded.error().cause(), nullptr);
    EXPECT_EQ(fileContent(), content);
  }
}

TEST_F(Settings, UnreadableFileReportsReadFailure) {
  ASSERT_TRUE(base::makeDirectories(manager_.settingsPath()));  // a directory where the file belongs
  auto loaded = manager_.LoadUserConfig();
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().message().starts_with("读取用户配置失败: ")) << loaded.error().message();
}

TEST_F(Settings, NoSecretReachesTheLog) {
  const std::string password = "Tr0ub4dor&3-unique";
  LogCapture logs;
  writeRaw(R"({"email":"a","password":")" + password + R"(","remember_me":true})");
  ASSERT_TRUE(manager_.LoadUserConfig());
  ASSERT_TRUE(manager_.SaveUserConfig({.Email = "a", .Password = password}));
  ASSERT_TRUE(manager_.LoadUserConfig());
  writeRaw(R"({"email":"a","password":")" + password + "\"");  // truncated: parse error text
  auto broken = manager_.LoadUserConfig();
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message().find(password), std::string::npos) << broken.error().message();
  EXPECT_FALSE(logs.contains(password)) << logs.text();
  EXPECT_FALSE(logs.contains(config::build::kDefaultConfigKey));
  EXPECT_FALSE(logs.lines().empty());
}

TEST_F(Settings, ConcurrentSavesLeaveOneWholeRecord) {
  const config::UserConfig first{.Email = std::string(5000, 'a')};
  const config::UserConfig second{.Email = std::string(7000, 'b'), .RememberMe = true};
  std::thread one([&] { for (int i = 0; i < 50; ++i) ASSERT_TRUE(manager_.SaveUserConfig(first)); });
  std::thread two([&] { for (int i = 0; i < 50; ++i) ASSERT_TRUE(manager_.SaveUserConfig(second)); });
  one.join();
  two.join();
  auto loaded = manager_.LoadUserConfig().value();
  EXPECT_TRUE(loaded == first || loaded == second);
}

// A process killed in the middle of saving leaves either the old or the new
// record on disk, never a torn file.
TEST_F(Settings, KillDuringSaveLeavesOldOrNewRecord) {
  const config::UserConfig oldRecord{.Email = "old@example.com", .Password = std::string(20000, 'o')};
  const config::UserConfig newRecord{.Email = "new@example.com", .Password = std::string(30000, 'n')};
  ASSERT_TRUE(manager_.SaveUserConfig(oldRecord));
  for (int round = 0; round < 25; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      base::setLogSink([](std::string_view) {});
      for (;;) {
        (void)manager_.SaveUserConfig(newRecord);
        (void)manager_.SaveUserConfig(oldRecord);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500 + round * 397 % 5000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    auto loaded = manager_.LoadUserConfig();
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_TRUE(*loaded == oldRecord || *loaded == newRecord);
  }
}

}  // namespace
