#include "config/app_config.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using testing_support::LogCapture;
using testing_support::ScopedEnv;
using testing_support::TempDir;

const config::AppConfig kShippedBuild = {"Korvath VPN", "com.korvath.vpn", "Korvath VPN", "3.0.4",
                                         "Korvath", "help@korvath.example", "Korvath"};

config::ProjectFile twoWordProject() {
  return {.name = "Acme Proxy", .authorName = "Acme Ltd", .authorEmail = "a@acme.example",
          .productName = "Acme Secure VPN", .productVersion = "2.5.1"};
}

TEST(Identity, BuildTimeValuesWinOverProjectFile) {
  LogCapture logs;
  auto identity = config::settleIdentity(config::templateDefaults(), kShippedBuild, twoWordProject());
  EXPECT_EQ(identity, kShippedBuild);
  EXPECT_TRUE(logs.contains("[main] ✅ 版本号从 ldflags 注入: 3.0.4"));
}

TEST(Identity, TemplateBuildWithoutProjectFileKeepsDefaults) {
  LogCapture logs;
  auto identity = config::settleIdentity(config::templateDefaults(), config::templateDefaults(), std::nullopt);
  EXPECT_EQ(identity, config::templateDefaults());
  EXPECT_TRUE(logs.contains("[main] ⚠️ 版本号未设置，使用默认值: 1.0.0"));
}

TEST(Identity, TemplateBuildTakesProjectFileAndDerivesIdAndCompany) {
  LogCapture logs;
  auto identity = config::settleIdentity(config::templateDefaults(), config::templateDefaults(), twoWordProject());
  EXPECT_EQ(identity.AppName, "Acme Proxy");
  EXPECT_EQ(identity.AppID, "com.acme.proxy");
  EXPECT_EQ(identity.ProductName, "Acme Secure VPN");
  EXPECT_EQ(identity.Version, "2.5.1");
  EXPECT_EQ(identity.AuthorName, "Acme Ltd");
  EXPECT_EQ(identity.AuthorEmail, "a@acme.example");
  EXPECT_EQ(identity.CompanyName, "Acme");
  EXPECT_TRUE(logs.contains("[main] ✅ 版本号从 tessel.json 读取: 2.5.1"));
}

TEST(Identity, EnvironmentOverridesTemplateDefaults) {
  ScopedEnv name("APP_NAME", "Env Name");
  ScopedEnv empty("APP_VERSION", "");
  ScopedEnv company("COMPANY_NAME", "Env Co");
  auto identity = config::GetConfig();
  EXPECT_EQ(identity.AppName, "Env Name");
  EXPECT_EQ(identity.Version, "1.0.0") << "an empty variable leaves the field alone";
  EXPECT_EQ(identity.CompanyName, "Env Co");
  EXPECT_EQ(identity.AppID, "com.plover.app");
}

TEST(Identity, FirstProjectFileThatParsesWins) {
  TempDir dir;
  ASSERT_TRUE(base::writeFileAtomic(dir.file("broken.json"), "{not json", 0644));
  ASSERT_TRUE(base::writeFileAtomic(dir.file("good.json"),
                                    R"({"name":"Good","info":{"productName":"P Q","productVersion":"9"},"x":1})",
                                    0644));
  auto file = config::readProjectFile({dir.file("missing.json"), dir.file("broken.json"), dir.file("good.json")});
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name, "Good");
  EXPECT_EQ(file->productName, "P Q");
  EXPECT_EQ(file->productVersion, "9");
  EXPECT_FALSE(config::readProjectFile({dir.file("broken.json")}));
}

TEST(Identity, ProjectFileCandidatesEndBesideTheProgram) {
  auto candidates = config::projectFileCandidates("/opt/korvath/bin/korvath-client");
  ASSERT_EQ(candidates.size(), 5u);
  EXPECT_EQ(candidates[0], "tessel.json");
  EXPECT_EQ(candidates[3], "/opt/korvath/bin/tessel.json");
  EXPECT_EQ(candidates[4], "/opt/korvath/tessel.json");
  EXPECT_EQ(config::projectFileCandidates("").size(), 3u);
}

TEST(ConfigDirName, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"Korvath VPN", ".korvath-vpn"},
      {"my_app 2", ".my_app-2"},
      {"A.b!c?d", ".abcd"},
      {"香港", "."},
      {"", "."},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(config::getConfigDirName(name), expected) << name;
}

}  // namespace
