// GLib settles its schema source and settings backend once per process, so
// each case runs in a child process of its own (a fork, taken before this
// process ever touches GSettings).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/files.h"
#include "proxy/system_proxy.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

constexpr int kSocksPort = 10081;
constexpr int kHttpPort = 18001;

// Ends the child: status 0 when every check held; the report shows on failure.
[[noreturn]] void finishChild(bool passed, const std::string& report) {
  std::fputs(report.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(passed ? 0 : 1);
}

template <class T>
std::string outcome(const base::Result<T>& result) {
  return result ? "success" : result.error().message();
}

class UnavailableSettings : public ::testing::Test {
 protected:
  TempDir root_;
  ScopedEnv path_{"PATH", root_.path().c_str()};  // no desktop tools
  ScopedEnv backend_{"GSETTINGS_BACKEND", "keyfile"};
  ScopedEnv configHome_{"XDG_CONFIG_HOME", root_.path().c_str()};
  ScopedEnv dataHome_{"XDG_DATA_HOME", root_.path().c_str()};
  ScopedEnv desktop_{"XDG_CURRENT_DESKTOP", nullptr};
  ScopedEnv kdeSession_{"KDE_FULL_SESSION", nullptr};
  ScopedEnv schemaDir_{"GSETTINGS_SCHEMA_DIR", nullptr};

  // Every operation fails to open the settings, with `cause` kept.
  static void expectEveryOperationRefused(const std::string& cause) {
    auto check = [&] {
      std::string expected = "打开注册表失败: " + cause;
      std::string report;
      bool passed = true;
      auto record = [&](const char* operation, const std::string& message) {
        report += std::string(operation) + ": " + message + "\n";
        passed = passed && message == expected;
      };
      record("SetSystemProxy", outcome(proxy::SetSystemProxy(kSocksPort, kHttpPort)));
      record("ClearSystemProxy", outcome(proxy::ClearSystemProxy()));
      record("IsSystemProxyPointingAt", outcome(proxy::IsSystemProxyPointingAt(kSocksPort, kHttpPort)));
      finishChild(passed, report + "expected each: " + expected + "\n");
    };
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
  }

  // A schema folder that holds a compiled schema, but not the proxy one.
  std::string unrelatedSchemaFolder() const {
    std::string folder = root_.path() + "/schemas";
    EXPECT_TRUE(base::makeDirectories(folder));
    EXPECT_TRUE(base::writeFileAtomic(folder + "/org.korvath.test.unrelated.gschema.xml",
                                      "<schemalist><schema id='org.korvath.test.unrelated' "
                                      "path='/org/korvath/test/unrelated/'><key name='flag' type='b'>"
                                      "<default>false</default></key></schema></schemalist>\n",
                                      0644));
    std::string command = "/usr/bin/glib-compile-schemas '" + folder + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(base::pathExists(folder + "/gschemas.compiled"));
    return folder;
  }
};

TEST_F(UnavailableSettings, NoSchemasInstalledAtAll) {
  ScopedEnv dataDirs("XDG_DATA_DIRS", root_.path().c_str());
  expectEveryOperationRefused("GSettings schema org.gnome.system.proxy is not installed (no schemas at all)");
}

TEST_F(UnavailableSettings, ProxySchemaMissingBesideOthers) {
  ScopedEnv dataDirs("XDG_DATA_DIRS", root_.path().c_str());
  ScopedEnv schemaDir("GSETTINGS_SCHEMA_DIR", unrelatedSchemaFolder().c_str());
  expectEveryOperationRefused("GSettings schema org.gnome.system.proxy is not installed");
}

TEST_F(UnavailableSettings, MemoryBackendWouldKeepTheProxyFromEveryone) {
  ScopedEnv memory("GSETTINGS_BACKEND", "memory");
  expectEveryOperationRefused(
      "GSettings keeps settings only in memory here (no dconf backend), so no application would see them");
}

TEST_F(UnavailableSettings, PlasmaWithoutTheSchemaStillGetsKdesSettings) {
  ScopedEnv dataDirs("XDG_DATA_DIRS", root_.path().c_str());
  ScopedEnv plasma("XDG_CURRENT_DESKTOP", "KDE");
  std::string kioslaverc = root_.path() + "/kioslaverc";
  auto check = [&] {
    testing_support::LogCapture log;
    std::string report = "set: " + outcome(proxy::SetSystemProxy(kSocksPort, kHttpPort)) + "\n";
    std::string afterSet = base::readFile(kioslaverc).value_or("");
    auto pointing = proxy::IsSystemProxyPointingAt(kSocksPort, kHttpPort);
    report += "clear: " + outcome(proxy::ClearSystemProxy()) + "\n";
    std::string afterClear = base::readFile(kioslaverc).value_or("");
    report += "file after set:\n" + afterSet + "file after clear:\n" + afterClear;
    bool passed = report.starts_with("set: success\nclear: success\n") && pointing == true &&
                  afterSet.find("ProxyType=1\n") != std::string::npos &&
                  afterClear.find("ProxyType=0\n") != std::string::npos &&
                  log.contains("[Proxy] ⚠️ GSettings proxy settings left out: GSettings schema "
                               "org.gnome.system.proxy is not installed");
    finishChild(passed, report + "log:\n" + log.text());
  };
  EXPECT_EXIT(check(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
