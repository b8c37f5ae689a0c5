#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/files.h"
#include "base/yaml.h"
#include "config/envelope.h"
#include "mihomo/encrypt.h"
#include "mihomo/manager.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "yaml_literal.h"

namespace {

using mihomo::TUNConfig;
using mihomo_test::yaml;
using testing_support::ScopedEnv;

class ManagerStore : public ::testing::Test {
 protected:
  ScopedEnv noKey_{"DUNMERE_CONFIG_KEY", nullptr};
  testing_support::TempDir dir_;
  std::unique_ptr<mihomo::Manager> manager_ = mihomo::NewManager("/opt/core/mihomo", dir_.file("conf"));

  std::string storePath() const { return dir_.file("conf/config.data.yaml"); }

  void writePlainStore(const std::string& text) {
    ASSERT_TRUE(base::makeDirectories(dir_.file("conf")));
    ASSERT_TRUE(base::writeFileAtomic(storePath(), text, 0600));
  }

  base::Value storedTree() {
    auto data = base::readFile(storePath());
    EXPECT_TRUE(data);
    auto text = config::decryptConfig(data.value_or(""));
    auto tree = base::parseYaml(text.value_or(""));
    EXPECT_TRUE(tree);
    return tree.value_or(base::Value());
  }
};

TEST_F(ManagerStore, PathsFollowTheConfigurationDirectory) {
  EXPECT_EQ(manager_->dataConfigPath(), dir_.file("conf/config.data.yaml"));
  EXPECT_EQ(manager_->tempConfigPath(), dir_.file("conf/temp.config.yaml"));
  EXPECT_EQ(manager_->GetRulesManager().rulesDir(), dir_.file("conf/rules"));
  EXPECT_EQ(manager_->mihomoPath(), "/opt/core/mihomo");
  EXPECT_EQ(manager_->apiPort(), 9090);
  EXPECT_EQ(manager_->apiSecret(), "");
  EXPECT_FALSE(manager_->useServiceMode());
  EXPECT_FALSE(base::pathExists(dir_.file("conf")));  // nothing is written at construction
}

TEST(ManagerIdentity, SmartBuildIsToldByItsPath) {
  struct Case {
    const char* path;
    bool smart;
  } cases[] = {
      {"/opt/core/mihomo", false},
      {"/opt/core/mihomo-smart", true},
      {"/opt/core/Mihomo-SMART.exe", true},
      {"/opt/SmartCore/mihomo", true},
      {"C:\\Program Files\\Korvath\\smart\\mihomo.exe", true},
      {"/opt/sma/rt/mihomo", false},
      {"", false},
  };
  testing_support::TempDir dir;
  for (const Case& c : cases) {
    EXPECT_EQ(mihomo::NewManager(c.path, dir.path())->isSmartCore(), c.smart) << c.path;
  }
}

TEST(ManagerIdentity, ServiceNameFromEnvironment) {
  testing_support::TempDir dir;
  {
    ScopedEnv name("PLOVER_SERVICE_NAME", "X");
    EXPECT_EQ(mihomo::NewManager("m", dir.path())->GetServiceClient().serviceName(), "X");
  }
  {
    ScopedEnv name("PLOVER_SERVICE_NAME", "");
    EXPECT_EQ(mihomo::NewManager("m", dir.path())->GetServiceClient().serviceName(), "PloverAppService");
  }
  {
    ScopedEnv name("PLOVER_SERVICE_NAME", nullptr);
    EXPECT_EQ(mihomo::NewManager("m", dir.path())->GetServiceClient().serviceName(), "PloverAppService");
  }
}

TEST_F(ManagerStore, ApiClientFollowsTheSettings) {
  auto first = manager_->GetAPIClient();
  EXPECT_EQ(first->baseURL(), "http://127.0.0.1:9090");
  EXPECT_EQ(manager_->GetAPIClient(), first);  // kept once made
  manager_->SetAPIConfig(9097, "s3cret");
  auto second = manager_->GetAPIClient();
  EXPECT_NE(second, first);
  EXPECT_EQ(second->baseURL(), "http://127.0.0.1:9097");
  EXPECT_EQ(manager_->apiPort(), 9097);
  EXPECT_EQ(manager_->apiSecret(), "s3cret");
}

TEST_F(ManagerStore, SaveSealsAtomicallyWithOwnerOnlyBitsAndLoadGivesItBack) {
  base::Value config = yaml("mode: rule\nshort-id: '06510554'\nport: 7890\nratio: 1.0\nrules: ['MATCH,DIRECT']\n");
  testing_support::LogCapture log;
  ASSERT_TRUE(manager_->SaveConfig(config));
  EXPECT_TRUE(log.contains("[Mihomo] 🔒 配置已加密保存到 config.data.yaml"));
  auto data = base::readFile(storePath());
  ASSERT_TRUE(data);
  EXPECT_TRUE(config::isEncrypted(*data));
  struct stat info {};
  ASSERT_EQ(::stat(storePath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto loaded = manager_->loadDataConfig();
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(*loaded, config);
  EXPECT_TRUE(loaded->get("short-id").isString());
  EXPECT_TRUE(loaded->get("ratio").isDouble());
}

TEST_F(ManagerStore, EnvelopeNamesAreTheSettingsEnvelope) {
  auto sealed = mihomo::EncryptConfig("plain: text\n");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(config::decryptConfig(*sealed).value(), "plain: text\n");
  EXPECT_EQ(mihomo::DecryptConfig(config::encryptConfig("x").value()).value(), "x");
  EXPECT_EQ(mihomo::DecryptConfig("not sealed").value(), "not sealed");
  EXPECT_EQ(mihomo::getEncryptionKey(), config::getEncryptionKey());
}

TEST_F(ManagerStore, PlainStoreIsReadAndTheNextSaveSealsIt) {
  writePlainStore("mode: global\ntun: {enable: true, mtu: '1400'}\n");
  auto loaded = manager_->loadDataConfig();
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(*loaded, yaml("mode: global\ntun: {enable: true, mtu: '1400'}\n"));
  ASSERT_TRUE(manager_->SaveConfig(*loaded));
  EXPECT_TRUE(config::isEncrypted(base::readFile(storePath()).value()));
}

TEST_F(ManagerStore, LoadFailuresAreWorded) {
  auto missing = manager_->loadDataConfig();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("读取配置文件失败: ")) << missing.error().message();
  EXPECT_TRUE(missing.error().isNotFound());

  writePlainStore("- a list\n");
  auto list = manager_->loadDataConfig();
  ASSERT_FALSE(list);
  EXPECT_TRUE(list.error().message().starts_with("解析配置文件失败: ")) << list.error().message();

  {
    ScopedEnv otherKey("DUNMERE_CONFIG_KEY", "another passphrase");
    ASSERT_TRUE(manager_->SaveConfig(yaml("mode: rule\n")));
  }
  auto foreign = manager_->loadDataConfig();  // sealed under another key: Base64 text, not a mapping
  ASSERT_FALSE(foreign);
  EXPECT_TRUE(foreign.error().message().starts_with("解析配置文件失败: ")) << foreign.error().message();
}

TEST_F(ManagerStore, SaveFailuresAreWordedAndKeepThePreviousStore) {
  ASSERT_TRUE(manager_->SaveConfig(yaml("mode: rule\n")));
  auto notAMapping = manager_->SaveConfig(yaml("[a]"));
  ASSERT_FALSE(notAMapping);
  EXPECT_TRUE(notAMapping.error().message().starts_with("序列化配置失败: ")) << notAMapping.error().message();
  EXPECT_EQ(manager_->loadDataConfig().value(), yaml("mode: rule\n"));

  ASSERT_TRUE(base::writeFileAtomic(dir_.file("blocker"), "x", 0644));
  auto blocked = mihomo::NewManager("m", dir_.file("blocker/conf"));
  auto saved = blocked->SaveConfig(yaml("mode: rule\n"));
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().message().starts_with("创建配置目录失败: ")) << saved.error().message();

  ASSERT_TRUE(base::makeDirectories(dir_.file("dirstore/config.data.yaml")));  // a directory in the way
  auto inTheWay = mihomo::NewManager("m", dir_.file("dirstore"));
  auto written = inTheWay->SaveConfig(yaml("mode: rule\n"));
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().message().starts_with("写入配置文件失败: ")) << written.error().message();
}

TEST_F(ManagerStore, NullConfigurationSavesAsEmptyMapping) {
  ASSERT_TRUE(manager_->SaveConfig(base::Value()));
  EXPECT_EQ(manager_->loadDataConfig().value(), base::Value(base::Map()));
}

TEST_F(ManagerStore, TunSettingsReadLeniently) {
  struct Case {
    const char* name;
    const char* store;
    TUNConfig expected;
  };
  TUNConfig defaults;
  auto with = [](auto edit) {
    TUNConfig settings;
    edit(settings);
    return settings;
  };
  Case cases[] = {
      {"no tun", "mode: rule\n", defaults},
      {"tun not a mapping", "tun: true\n", defaults},
      {"mtu as decimal text", "tun: {mtu: '1400'}\n", with([](TUNConfig& s) { s.MTU = 1400; })},
      {"mtu as other text", "tun: {mtu: '1400b'}\n", defaults},
      {"mtu as float", "tun: {mtu: 1400.0}\n", defaults},
      {"mtu as integer zero", "tun: {mtu: 0}\n", with([](TUNConfig& s) { s.MTU = 0; })},
      {"mtu negative text", "tun: {mtu: '-5'}\n", with([](TUNConfig& s) { s.MTU = -5; })},
      {"dns-hijack keeps texts", "tun: {dns-hijack: [53, 'tcp://any:53', true]}\n",
       with([](TUNConfig& s) { s.DNSHijack = {"tcp://any:53"}; })},
      {"empty dns-hijack stays empty", "tun: {dns-hijack: []}\n", with([](TUNConfig& s) { s.DNSHijack = {}; })},
      {"dns-hijack without texts is empty", "tun: {dns-hijack: [53]}\n", with([](TUNConfig& s) { s.DNSHijack = {}; })},
      {"dns-hijack not a list", "tun: {dns-hijack: 'any:53,x'}\n", defaults},
      {"bools only from booleans", "tun: {enable: 'true', auto-route: 0, strict-route: yes}\n", defaults},
      {"texts only from text", "tun: {stack: 5, device: [utun]}\n", defaults},
      {"everything set",
       "tun: {enable: true, stack: gvisor, auto-route: false, auto-redirect: true, auto-detect-interface: false,"
       " dns-hijack: ['any:53'], device: utun9, mtu: 9000, strict-route: true, route-exclude-address: [10.0.0.0/8]}\n",
       TUNConfig{true, "gvisor", false, true, false, {"any:53"}, "utun9", 9000, true, {"10.0.0.0/8"}}},
  };
  for (const Case& c : cases) {
    writePlainStore(c.store);
    auto settings = manager_->GetTUNConfig();
    ASSERT_TRUE(settings) << c.name;
    EXPECT_EQ(*settings, c.expected) << c.name;
  }
}

TEST_F(ManagerStore, TunSettingsNeedAStore) {
  auto settings = manager_->GetTUNConfig();
  ASSERT_FALSE(settings);
  EXPECT_TRUE(settings.error().message().starts_with("加载配置失败: 读取配置文件失败: ")) << settings.error().message();
  auto saved = manager_->SetTUNConfig(TUNConfig{});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().message().starts_with("加载配置失败: ")) << saved.error().message();
  EXPECT_FALSE(base::pathExists(storePath()));
}

TEST_F(ManagerStore, SetTunWritesOnlyWhatIsSetAndReadsBack) {
  writePlainStore(
      "mode: rule\ntun: {enable: false, device: old, auto-redirect: true, extra: 1}\ndns: {enable: false}\n");
  TUNConfig settings;
  settings.MTU = 0;
  settings.StrictRoute = false;
  settings.AutoRedirect = true;
  settings.Device = "";
  settings.DNSHijack = {};
  ASSERT_TRUE(manager_->SetTUNConfig(settings));
  base::Value stored = storedTree();
  EXPECT_EQ(stored.get("tun"), yaml("{enable: false, stack: mixed, auto-route: true, auto-detect-interface: true}"));
  EXPECT_EQ(stored.get("dns"), yaml("{enable: false}"));  // only enabling TUN touches dns
  EXPECT_EQ(stored.get("mode"), base::Value("rule"));

  TUNConfig readBack = manager_->GetTUNConfig().value();
  EXPECT_EQ(readBack.MTU, 1500);
  EXPECT_FALSE(readBack.AutoRedirect);
  EXPECT_FALSE(readBack.StrictRoute);
  EXPECT_EQ(readBack.Device, "Mihomo");
  EXPECT_EQ(readBack.DNSHijack, std::vector<std::string>{"any:53"});
}

TEST_F(ManagerStore, EnablingTunEnablesDns) {
  struct Case {
    const char* dns;
    const char* expected;
  } cases[] = {
      {"dns: {enable: false, listen: 0.0.0.0:53}\n", "{enable: true, listen: 0.0.0.0:53}"},
      {"dns: off\n", "{enable: true}"},
      {"", "{enable: true}"},
  };
  for (const Case& c : cases) {
    writePlainStore(std::string("mode: rule\n") + c.dns);
    TUNConfig settings;
    settings.Enable = true;
    settings.StrictRoute = true;
    settings.RouteExcludeAddress = {"192.168.0.0/16"};
    ASSERT_TRUE(manager_->SetTUNConfig(settings)) << c.dns;
    base::Value stored = storedTree();
    EXPECT_EQ(stored.get("dns"), yaml(c.expected)) << c.dns;
    EXPECT_EQ(stored.get("tun"), yaml("{enable: true, stack: mixed, auto-route: true, auto-detect-interface: true,"
                                      " device: Mihomo, mtu: 1500, strict-route: true, dns-hijack: ['any:53'],"
                                      " route-exclude-address: [192.168.0.0/16]}"));
    EXPECT_EQ(manager_->GetTUNConfig().value(), settings);
  }
}

TEST_F(ManagerStore, TunSettingsFollowChangesMadeOutsideTheManager) {
  TUNConfig enabled;
  enabled.Enable = true;
  writePlainStore("mode: rule\n");
  ASSERT_TRUE(manager_->SetTUNConfig(enabled));
  EXPECT_TRUE(manager_->GetTUNConfig().value().Enable);

  // Rewritten in place with as many bytes (same file, same size): seen at the next read.
  std::string plain = mihomo::DecryptConfig(base::readFile(storePath()).value()).value();
  std::string replacement = "mode: rule\ntun: {enable: false, mtu: 1400}\n#";
  ASSERT_LT(replacement.size(), plain.size());
  replacement.resize(plain.size(), '#');
  std::string sealed = mihomo::EncryptConfig(replacement).value();
  ASSERT_EQ(sealed.size(), base::readFile(storePath()).value().size());
  {
    std::FILE* file = std::fopen(storePath().c_str(), "r+");
    ASSERT_NE(file, nullptr);
    std::fwrite(sealed.data(), 1, sealed.size(), file);
    std::fclose(file);
  }
  TUNConfig inPlace = manager_->GetTUNConfig().value();
  EXPECT_FALSE(inPlace.Enable);
  EXPECT_EQ(inPlace.MTU, 1400);

  // Replaced by another file, and removed.
  writePlainStore("tun: {enable: true, device: utun7}\n");
  EXPECT_EQ(manager_->GetTUNConfig().value().Device, "utun7");
  ASSERT_EQ(std::remove(storePath().c_str()), 0);
  EXPECT_FALSE(manager_->GetTUNConfig());
}

class TunValidation : public ManagerStore {
 protected:
  int checks_ = 0;
  void installCheck(base::Result<bool> answer) {
    manager_->SetTunPermissionCheck([this, answer] {
      ++checks_;
      return answer;
    });
  }
  void storeTun(bool enable) {
    writePlainStore("mode: rule\n");
    TUNConfig settings;
    settings.Enable = enable;
    ASSERT_TRUE(manager_->SetTUNConfig(settings));
  }
};

TEST_F(TunValidation, DisabledTunNeedsNoCheck) {
  storeTun(false);
  EXPECT_TRUE(manager_->ValidateTunPermissionsOnStartup());
  installCheck(false);
  EXPECT_TRUE(manager_->ValidateTunPermissionsOnStartup());
  EXPECT_EQ(checks_, 0);
}

TEST_F(TunValidation, MissingRightsDisableTun) {
  storeTun(true);
  installCheck(false);
  auto validated = manager_->ValidateTunPermissionsOnStartup();
  ASSERT_FALSE(validated);
  EXPECT_EQ(validated.error().message(), "TUN 已启用但权限不足，已自动禁用。请手动授予权限后重新启用");
  EXPECT_FALSE(manager_->GetTUNConfig().value().Enable);
  EXPECT_EQ(checks_, 1);
}

TEST_F(TunValidation, PresentRightsKeepTun) {
  storeTun(true);
  installCheck(true);
  EXPECT_TRUE(manager_->ValidateTunPermissionsOnStartup());
  EXPECT_TRUE(manager_->GetTUNConfig().value().Enable);
}

TEST_F(TunValidation, CheckFailuresAndMissingCheckAreReported) {
  storeTun(true);
  auto unchecked = manager_->ValidateTunPermissionsOnStartup();
  ASSERT_FALSE(unchecked);
  EXPECT_TRUE(unchecked.error().message().starts_with("检查权限失败: ")) << unchecked.error().message();
  installCheck(base::fail("pipe broken"));
  auto failed = manager_->ValidateTunPermissionsOnStartup();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "检查权限失败: pipe broken");
  EXPECT_TRUE(manager_->GetTUNConfig().value().Enable);
}

TEST_F(TunValidation, WithoutStoreTheReadErrorComesBack) {
  installCheck(false);
  auto validated = manager_->ValidateTunPermissionsOnStartup();
  ASSERT_FALSE(validated);
  EXPECT_TRUE(validated.error().message().starts_with("加载配置失败: ")) << validated.error().message();
}

}  // namespace
