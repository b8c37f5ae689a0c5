#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <map>
#include <memory>

#include "base/files.h"
#include "proxy/system_proxy.h"
#include "proxy_test_support.h"
#include "support/log_capture.h"

namespace {

using proxy_testing::FakeTool;
using proxy_testing::kioslavercPath;
using proxy_testing::storedValue;
using testing_support::LogCapture;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using Calls = std::vector<std::vector<std::string>>;

constexpr int kSocksPort = 10081;
constexpr int kHttpPort = 18001;

std::string kioslaverc() { return base::readFile(kioslavercPath()).value_or("<missing>"); }

void writeKioslaverc(const std::string& text) { ASSERT_TRUE(base::writeFileAtomic(kioslavercPath(), text, 0644)); }

class KdeProxy : public proxy_testing::SystemProxyTest {
 protected:
  ScopedEnv plasma_{"XDG_CURRENT_DESKTOP", "KDE"};

  std::vector<std::string> kwriteconfigCall(const std::string& tool, const std::string& key,
                                            const std::string& value) const {
    return {bin_.path() + "/" + tool, "--file", kioslavercPath(), "--group", "Proxy Settings", "--key", key, value};
  }
};

const char* const kUsersFile =
    "[$Version]\nupdate_info=kioslave.upd:change-proxy-type\n\n"
    "[Cache]\nMaxCacheSize=5120\n\n"
    "# set by the user\n"
    "[Proxy Settings]\nNoProxyFor=localhost,127.0.0.1,*.corp.example\nProxyType=4\n"
    "ReversedException=false\nhttpProxy=http_proxy\n\n"
    "[UserAgent]\nSendUserAgent=true\n";

TEST_F(KdeProxy, DirectWriteChangesOnlyOurKeys) {
  writeKioslaverc(kUsersFile);

  ASSERT_TRUE(proxy::SetSystemProxy(kSocksPort, kHttpPort));
  EXPECT_EQ(kioslaverc(),
            "[$Version]\nupdate_info=kioslave.upd:change-proxy-type\n\n"
            "[Cache]\nMaxCacheSize=5120\n\n"
            "# set by the user\n"
            "[Proxy Settings]\nNoProxyFor=localhost,127.0.0.1,*.corp.example\nProxyType=1\n"
            "ReversedException=false\nhttpProxy=http://127.0.0.1 18001\n"
            "socksProxy=socks://127.0.0.1 10081\nhttpsProxy=http://127.0.0.1 18001\n\n"
            "[UserAgent]\nSendUserAgent=true\n");
  EXPECT_EQ(storedValue("system/proxy", "mode"), "'manual'") << "GTK applications read GSettings on KDE too";

  ASSERT_TRUE(proxy::ClearSystemProxy());
  EXPECT_EQ(kioslaverc(),
            "[$Version]\nupdate_info=kioslave.upd:change-proxy-type\n\n"
            "[Cache]\nMaxCacheSize=5120\n\n"
            "# set by the user\n"
            "[Proxy Settings]\nNoProxyFor=localhost,127.0.0.1,*.corp.example\nProxyType=0\n"
            "ReversedException=false\nhttpProxy=http://127.0.0.1 18001\n"
            "socksProxy=socks://127.0.0.1 10081\nhttpsProxy=http://127.0.0.1 18001\n\n"
            "[UserAgent]\nSendUserAgent=true\n");
  EXPECT_EQ(storedValue("system/proxy", "mode"), "'none'");
}

TEST_F(KdeProxy, ClearWhenNeverSetWritesProxyTypeZero) {
  ASSERT_TRUE(proxy::ClearSystemProxy());
  EXPECT_EQ(kioslaverc(), "[Proxy Settings]\nProxyType=0\n");
}

TEST_F(KdeProxy, DirectWriteKeepsThePermissionsAndTheSymbolicLink) {
  TempDir dotfiles;
  std::string target = dotfiles.file("kioslaverc");
  ASSERT_TRUE(base::writeFileAtomic(target, "[Cache]\nMaxCacheSize=5120\n", 0600));
  std::filesystem::create_symlink(target, kioslavercPath());

  ASSERT_TRUE(proxy::SetSystemProxy(kSocksPort, kHttpPort));
  EXPECT_TRUE(std::filesystem::is_symlink(kioslavercPath()));
  EXPECT_EQ(base::readFile(target).value(),
            "[Cache]\nMaxCacheSize=5120\n\n[Proxy Settings]\nsocksProxy=socks://127.0.0.1 10081\n"
            "httpProxy=http://127.0.0.1 18001\nhttpsProxy=http://127.0.0.1 18001\nProxyType=1\n");
  EXPECT_EQ(std::filesystem::status(target).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

class ConfigFolder : public KdeProxy, public ::testing::WithParamInterface<const char*> {};

TEST_P(ConfigFolder, FallsBackToDotConfigInHomeAndCreatesIt) {
  TempDir home;
  ScopedEnv homeVariable("HOME", home.path().c_str());
  ScopedEnv configHome("XDG_CONFIG_HOME", GetParam());

  ASSERT_TRUE(proxy::SetSystemProxy(kSocksPort, kHttpPort));
  auto text = base::readFile(home.path() + "/.config/kioslaverc");
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_NE(text->find("ProxyType=1\n"), std::string::npos);
  EXPECT_FALSE(base::pathExists(kioslavercPath()));
}

INSTANTIATE_TEST_SUITE_P(Unusable, ConfigFolder, ::testing::Values(nullptr, "", "relative/config"));

struct WriterCase {
  const char* name;
  std::vector<const char*> installed;
  const char* used;
  // Test names (and ctest's) show the case name, not the bytes of the record.
  friend void PrintTo(const WriterCase& value, std::ostream* out) { *out << value.name; }
};

class KdeWriter : public KdeProxy, public ::testing::WithParamInterface<WriterCase> {};

TEST_P(KdeWriter, GetsOneArgumentVectorPerKey) {
  std::map<std::string, std::unique_ptr<FakeTool>> tools;
  for (const char* name : GetParam().installed) tools[name] = std::make_unique<FakeTool>(bin_.path(), name);
  const std::string used = GetParam().used;

  ASSERT_TRUE(proxy::SetSystemProxy(kSocksPort, kHttpPort));
  ASSERT_TRUE(proxy::ClearSystemProxy());

  EXPECT_EQ(tools[used]->calls(), (Calls{kwriteconfigCall(used, "socksProxy", "socks://127.0.0.1 10081"),
                                         kwriteconfigCall(used, "httpProxy", "http://127.0.0.1 18001"),
                                         kwriteconfigCall(used, "httpsProxy", "http://127.0.0.1 18001"),
                                         kwriteconfigCall(used, "ProxyType", "1"),
                                         kwriteconfigCall(used, "ProxyType", "0")}));
  for (const auto& [name, tool] : tools) {
    if (name != used) {
      EXPECT_TRUE(tool->calls().empty()) << name;
    }
  }
  EXPECT_FALSE(base::pathExists(kioslavercPath())) << "the tool writes the file, not us";
}

INSTANTIATE_TEST_SUITE_P(
    Installed, KdeWriter,
    ::testing::Values(WriterCase{"Plasma6", {"kwriteconfig6"}, "kwriteconfig6"},
                      WriterCase{"Plasma5", {"kwriteconfig5"}, "kwriteconfig5"},
                      WriterCase{"BothPreferSix", {"kwriteconfig5", "kwriteconfig6"}, "kwriteconfig6"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KdeProxy, KioIsToldToReloadAfterEachSwitch) {
  FakeTool dbusSend(bin_.path(), "dbus-send");
  const std::vector<std::string> reload = {bin_.path() + "/dbus-send", "--type=signal", "/KIO/Scheduler",
                                           "org.kde.KIO.Scheduler.reparseSlaveConfiguration", "string:"};

  ASSERT_TRUE(proxy::SetSystemProxy(kSocksPort, kHttpPort));
  EXPECT_EQ(dbusSend.calls(), Calls{reload});
  ASSERT_TRUE(proxy::ClearSystemProxy());
  EXPECT_EQ(dbusSend.calls(), (Calls{reload, reload}));
}

TEST_F(KdeProxy, FailedReloadSignalIsLoggedNotReported) {
  FakeTool dbusSend(bin_.path(), "dbus-send", 1);
  LogCapture log;
  ASSERT_TRUE(proxy::SetSystemProxy(kSocksPort, kHttpPort));
  EXPECT_NE(kioslaverc().find("ProxyType=1"), std::string::npos);
  EXPECT_TRUE(log.contains("KIO was not told to reload its proxy settings: dbus-send exited with status 1"))
      << log.text();
}

TEST_F(KdeProxy, WriterFailingOnServersStopsBeforeAnythingIsSwitchedOn) {
  FakeTool kwriteconfig(bin_.path(), "kwriteconfig6", 0, "httpProxy");
  auto result = proxy::SetSystemProxy(kSocksPort, kHttpPort);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "设置代理服务器失败: kwriteconfig6 exited with status 4");
  EXPECT_NE(storedValue("system/proxy", "mode"), "'manual'");
  for (const auto& call : kwriteconfig.calls()) EXPECT_NE(call.at(6), "ProxyType");
}

TEST_F(KdeProxy, WriterFailingOnSwitchLeavesNoStoreSwitchedOn) {
  FakeTool kwriteconfig(bin_.path(), "kwriteconfig6", 0, "ProxyType");
  auto result = proxy::SetSystemProxy(kSocksPort, kHttpPort);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "启用代理失败: kwriteconfig6 exited with status 4");
  ASSERT_NE(result.error().cause(), nullptr);
  EXPECT_EQ(result.error().cause()->message(), "kwriteconfig6 exited with status 4");
  EXPECT_EQ(storedValue("system/proxy", "mode"), "'none'") << "GSettings was switched back off";
}

TEST_F(KdeProxy, UnwritableFileFailsTheSetAndLeavesGSettingsOff) {
  std::filesystem::create_directories(kioslavercPath());
  auto result = proxy::SetSystemProxy(kSocksPort, kHttpPort);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with("设置代理服务器失败: read " + kioslavercPath() + ": "))
      << result.error().message();
  EXPECT_NE(storedValue("system/proxy", "mode"), "'manual'");
}

TEST_F(KdeProxy, UnwritableFileStillLetsGSettingsBeCleared) {
  {
    ScopedEnv gnome("XDG_CURRENT_DESKTOP", "GNOME");
    ASSERT_TRUE(proxy::SetSystemProxy(kSocksPort, kHttpPort));
  }
  std::filesystem::create_directories(kioslavercPath());
  auto result = proxy::ClearSystemProxy();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message().starts_with("禁用代理失败: read ")) << result.error().message();
  EXPECT_EQ(storedValue("system/proxy", "mode"), "'none'");
}

struct KdeLeftoverCase {
  const char* name;
  const char* file;
  bool pointsAtUs;
  // Test names (and ctest's) show the case name, not the bytes of the record.
  friend void PrintTo(const KdeLeftoverCase& value, std::ostream* out) { *out << value.name; }
};

class KdeLeftover : public KdeProxy, public ::testing::WithParamInterface<KdeLeftoverCase> {};

TEST_P(KdeLeftover, IsFoundInKioslavercAlone) {
  writeKioslaverc(GetParam().file);
  auto pointing = proxy::IsSystemProxyPointingAt(kSocksPort, kHttpPort);
  ASSERT_TRUE(pointing) << pointing.error().message();
  EXPECT_EQ(*pointing, GetParam().pointsAtUs);
}

INSTANTIATE_TEST_SUITE_P(
    Files, KdeLeftover,
    ::testing::Values(
        KdeLeftoverCase{"OurProxyOn", "[Proxy Settings]\nProxyType=1\nhttpProxy=http://127.0.0.1 18001\n", true},
        KdeLeftoverCase{"OlderColonForm", "[Proxy Settings]\nProxyType=1\nsocksProxy=socks://127.0.0.1:10081\n",
                        true},
        KdeLeftoverCase{"SwitchedOff", "[Proxy Settings]\nProxyType=0\nhttpProxy=http://127.0.0.1 18001\n", false},
        KdeLeftoverCase{"UsersProxy", "[Proxy Settings]\nProxyType=1\nhttpProxy=http://proxy.corp 18001\n", false},
        KdeLeftoverCase{"OtherGroup", "[Elsewhere]\nProxyType=1\nhttpProxy=http://127.0.0.1 18001\n", false},
        KdeLeftoverCase{"NoFile", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KdeProxy, UnreadableFileDoesNotHideGSettingsLeftover) {
  {
    ScopedEnv gnome("XDG_CURRENT_DESKTOP", "GNOME");
    ASSERT_TRUE(proxy::SetSystemProxy(kSocksPort, kHttpPort));
  }
  std::filesystem::create_directories(kioslavercPath());
  EXPECT_EQ(proxy::IsSystemProxyPointingAt(kSocksPort, kHttpPort), true);

  ASSERT_TRUE(proxy::ClearSystemProxy().error().message().starts_with("禁用代理失败: "));
  auto pointing = proxy::IsSystemProxyPointingAt(kSocksPort, kHttpPort);
  ASSERT_FALSE(pointing) << "nothing points at us that we can see, but one store is unreadable";
  EXPECT_TRUE(pointing.error().message().starts_with("read " + kioslavercPath())) << pointing.error().message();
}

struct SessionCase {
  const char* name;
  const char* currentDesktop;
  const char* fullSession;
  bool kde;
  // Test names (and ctest's) show the case name, not the bytes of the record.
  friend void PrintTo(const SessionCase& value, std::ostream* out) { *out << value.name; }
};

class DesktopSession : public proxy_testing::SystemProxyTest, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(DesktopSession, DecidesWhetherKioslavercIsWritten) {
  ScopedEnv desktop("XDG_CURRENT_DESKTOP", GetParam().currentDesktop);
  ScopedEnv fullSession("KDE_FULL_SESSION", GetParam().fullSession);
  ASSERT_TRUE(proxy::SetSystemProxy(kSocksPort, kHttpPort));
  EXPECT_EQ(base::pathExists(kioslavercPath()), GetParam().kde);
  EXPECT_EQ(storedValue("system/proxy", "mode"), "'manual'");
}

INSTANTIATE_TEST_SUITE_P(Environments, DesktopSession,
                         ::testing::Values(SessionCase{"Plasma", "KDE", nullptr, true},
                                           SessionCase{"PlasmaInAList", "Neon:KDE", nullptr, true},
                                           SessionCase{"FullSessionFlag", nullptr, "true", true},
                                           SessionCase{"Gnome", "ubuntu:GNOME", nullptr, false},
                                           SessionCase{"FlagNotTrue", "XFCE", "false", false},
                                           SessionCase{"Nothing", nullptr, nullptr, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
