// App's bound methods as the page reaches them: over the real bridge, each
// record under its json names, and a wrong argument type as a failed result.

#include "client/bridge/app_bindings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "base/files.h"
#include "client/autostart_entry.h"
#include "client/bridge/server.h"
#include "client/bridge/traffic_bindings.h"
#include "platform/paths.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"
#include "unit/bridge/bridge_client.h"

namespace {

using client::bridge::kBoundMethodNames;
using client::bridge::MethodRegistry;
using client::bridge::PageBundle;
using client::bridge::Server;
using nlohmann::json;

std::set<std::string> keysOf(const json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

class AppBindingsTest : public ::testing::Test {
 protected:
  AppBindingsTest() {
    client::bridge::registerAppMethods(methods_, app_);
    client::bridge::registerTrafficMethods(methods_, app_);
  }
  void SetUp() override { ASSERT_TRUE(server_.start()); }

  json call(const std::string& method, const std::string& body = "") {
    auto reply = bridge_testing::post(server_.port(), method, server_.token(), body);
    EXPECT_EQ(reply.status, 200) << method << ": " << reply.body;
    return reply.status == 200 ? reply.json() : json();
  }

  testing_support::TempDir home_;
  // The autostart entry goes under the test's own configuration folder.
  testing_support::ScopedEnv xdgConfig_{"XDG_CONFIG_HOME", home_.file(".config").c_str()};
  client::App app_{config::AppConfig{.AppName = "Korvath VPN", .AppID = "com.korvath.vpn", .ProductName = "Korvath VPN",
                                     .Version = "3.0.4"},
                   home_.file(".korvath-vpn")};
  MethodRegistry methods_;
  Server server_{methods_, PageBundle({})};
};

TEST_F(AppBindingsTest, OnlyBoundMethodNamesAreRegistered) {
  using client::bridge::kTrafficMethodNames;
  for (const auto& name : methods_.names()) {
    const bool bound = std::find(kBoundMethodNames.begin(), kBoundMethodNames.end(), name) != kBoundMethodNames.end();
    const bool traffic =
        std::find(kTrafficMethodNames.begin(), kTrafficMethodNames.end(), name) != kTrafficMethodNames.end();
    EXPECT_TRUE(bound || traffic) << name;
  }
  for (const char* name : {"Login", "Logout", "GetNodes", "GetUserConfig", "HTTPProxy", "GetOSSConfig",
                           "GetOfficialAppsConfig", "GetVersion", "GetPlatform"}) {
    EXPECT_NE(methods_.find(name), nullptr) << name;
  }
}

TEST_F(AppBindingsTest, PlainResultsCrossAsTheirJsonType) {
  EXPECT_EQ(call("GetVersion"), "3.0.4");
  const json platform = call("GetPlatform");
  EXPECT_EQ(keysOf(platform), (std::set<std::string>{"os", "arch"}));
  EXPECT_EQ(platform["os"], "linux");
  EXPECT_EQ(call("GetVersion", R"({"ignored":true})"), "3.0.4");
}

TEST_F(AppBindingsTest, RecordsCrossUnderTheirJsonNames) {
  struct Case {
    const char* method;
    const char* body;
    std::set<std::string> keys;
    const char* message;  // nullptr: not checked
  };
  const Case cases[] = {
      {"GetUserConfig", "", {"email", "proxy_mode", "last_node", "tun_enabled", "auto_connect", "remember_me",
                          "allow_lan", "start_at_login"}, nullptr},
      {"Logout", "", {"success", "message"}, "已退出登录"},
      {"GetOSSConfig", R"({"oss_urls":[]})", {"success", "message"}, "OSS URLs 列表为空"},
      {"GetOSSConfig", "", {"success", "message"}, "OSS URLs 列表为空"},
      {"HTTPProxy", R"({"url":""})", {"success", "message", "status", "headers", "body"}, "URL 不能为空"},
      {"GetOfficialAppsConfig", R"({"urls":[]})", {"success", "message"}, "URL 列表为空"},
      {"Login", R"({"email":"ann@example.com","password":"","remember_me":true})", {"success", "message"},
       "密码不能为空"},
      {"GetNodes", R"({"token":"","force_refresh":false,"unknown_key":1})", {"success", "message", "error_code"},
       nullptr},
      {"GetTUNConfig", "", {"success", "message"}, "Mihomo 管理器未初始化"},
      {"SetTUNConfig", R"({"enable":true,"mtu":9000})", {"success", "message"}, "Mihomo 管理器未初始化"},
      {"CheckTunPermissions", "", {"success", "message", "hasPermissions"}, "Mihomo 管理器未初始化"},
      {"RestartAsAdmin", "true", {"success", "message"}, "Windows 服务模式下不需要以管理员身份重启"},
      {"SetAllowLAN", "false", {"success", "message", "requiresReconnect"}, "局域网连接设置已保存"},
      {"SetStartAtLogin", "false", {"success", "message", "enabled"}, "已关闭开机启动"},
      {"GetTrafficRate", "", {"success", "message"}, "Mihomo 管理器未初始化"},
      {"GetStatus", "", {"connected", "current_node", "mode", "mihomo_status", "connected_since"}, nullptr},
  };
  for (const auto& testCase : cases) {
    const json result = call(testCase.method, testCase.body);
    EXPECT_EQ(keysOf(result), testCase.keys) << testCase.method << " " << testCase.body << " → " << result;
    if (testCase.message) {
      EXPECT_EQ(result["message"], testCase.message) << testCase.method;
    }
  }
  EXPECT_EQ(call("GetUserConfig")["proxy_mode"], "RULE");
  EXPECT_EQ(call("Logout")["success"], true);
  EXPECT_TRUE(call("HTTPProxy", R"({"url":""})")["headers"].is_null());
  EXPECT_EQ(call("GetNodes", "{}")["error_code"], "AUTH_REQUIRED");
  EXPECT_EQ(call("GetStatus")["connected_since"], 0);
}

// The switch lives in the sealed settings file: another reader of that file
// (the next start) sees it, and the page reads it back.
TEST_F(AppBindingsTest, AllowLanPersistsInTheSettingsFile) {
  EXPECT_EQ(call("GetUserConfig").value("allow_lan", false), false);
  for (bool allow : {true, false}) {
    const json result = call("SetAllowLAN", allow ? "true" : "false");
    EXPECT_EQ(result["success"], true) << result;
    EXPECT_EQ(result["requiresReconnect"], false) << "not connected";
    EXPECT_EQ(call("GetUserConfig")["allow_lan"], allow);
    config::Manager nextStart(home_.file(".korvath-vpn"));
    EXPECT_EQ(nextStart.LoadUserConfig().value().AllowLAN, allow);
  }
}

// The switch is the autostart entry itself: the page reads back what is on
// disk, also after the user removed the entry or a desktop switched it off.
TEST_F(AppBindingsTest, StartAtLoginIsTheAutostartEntryOnDisk) {
  const std::string entry = home_.file(".config/autostart/com.korvath.vpn.desktop");
  const std::string program = client::programForEntry(platform::executablePath(),
                                                      std::filesystem::path(platform::executablePath()).filename(),
                                                      std::getenv("PATH"));
  struct Step {
    const char* what;
    std::function<json()> act;  // returns SetStartAtLogin's answer, or null
    bool on;
  };
  const Step steps[] = {
      {"nothing written yet", [] { return json(); }, false},
      {"switched on", [&] { return call("SetStartAtLogin", "true"); }, true},
      {"switched on again", [&] { return call("SetStartAtLogin", "true"); }, true},
      {"removed by the user", [&] { std::filesystem::remove(entry); return json(); }, false},
      {"switched on once more", [&] { return call("SetStartAtLogin", "true"); }, true},
      {"hidden by a desktop's startup tool",
       [&] {
         base::writeFileAtomic(entry, base::readFile(entry).value() + "Hidden=true\n", 0644);
         return json();
       },
       false},
      {"switched on over the hidden entry", [&] { return call("SetStartAtLogin", "true"); }, true},
      {"switched off", [&] { return call("SetStartAtLogin", "false"); }, false},
      {"switched off again", [&] { return call("SetStartAtLogin", "false"); }, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const json answer = step.act();
    if (!answer.is_null()) {
      EXPECT_EQ(answer["success"], true) << answer;
      EXPECT_EQ(answer["enabled"], step.on) << answer;
    }
    EXPECT_EQ(call("GetUserConfig")["start_at_login"], step.on);
    EXPECT_EQ(std::filesystem::exists(entry), step.on || std::string(step.what).starts_with("hidden"));
    if (step.on) {
      const std::string text = base::readFile(entry).value_or("");
      EXPECT_NE(text.find("\nName=Korvath VPN\n"), std::string::npos) << text;
      EXPECT_NE(text.find("\nIcon=com.korvath.vpn\n"), std::string::npos) << text;
      EXPECT_NE(text.find("\nExec=" + client::execArgument(program).value() + " --autostart\n"), std::string::npos)
          << text;
      EXPECT_EQ(text.find("Hidden"), std::string::npos) << text;
    }
  }
}

// A folder that cannot be made: a clear message, the state as it was, nothing written.
TEST_F(AppBindingsTest, StartAtLoginThatCannotBeWrittenSaysWhyAndChangesNothing) {
  ASSERT_TRUE(base::makeDirectories(home_.file(".config")));
  ASSERT_TRUE(base::writeFileAtomic(home_.file(".config/autostart"), "a file where the folder goes", 0644));
  const json answer = call("SetStartAtLogin", "true");
  EXPECT_EQ(answer["success"], false);
  EXPECT_EQ(answer["enabled"], false);
  const std::string message = answer.value("message", "");
  EXPECT_TRUE(message.starts_with("设置开机启动失败: ")) << message;
  EXPECT_NE(message.find(home_.file(".config/autostart")), std::string::npos) << message;
  EXPECT_EQ(call("GetUserConfig")["start_at_login"], false);
  EXPECT_EQ(base::readFile(home_.file(".config/autostart")).value_or(""), "a file where the folder goes");
}

TEST_F(AppBindingsTest, ForwardedRequestsCrossWithStatusHeadersAndBody) {
  testing_support::LoopbackHttpServer panel;
  panel.reply("GET", "/api/v1/guest/comm/config", 200, R"({"data":{}})", "application/json");
  const json result = call("HTTPProxy", json({{"method", "GET"}, {"url", panel.url("/api/v1/guest/comm/config")},
                                              {"headers", {{"authorization", "Bearer x"}}}}).dump());
  EXPECT_EQ(result["success"], true) << result;
  EXPECT_EQ(result["status"], 200);
  EXPECT_EQ(result["body"], R"({"data":{}})");
  EXPECT_EQ(result["headers"]["Content-Type"], "application/json");
  EXPECT_EQ(panel.lastRequest().header("Authorization"), "Bearer x");
}

TEST_F(AppBindingsTest, AnArgumentOfTheWrongTypeIsAFailedResult) {
  struct Case {
    const char* method;
    const char* body;
  };
  const Case cases[] = {
      {"Login", R"("ann@example.com")"},
      {"Login", R"({"email":5})"},
      {"Login", R"({"remember_me":"yes"})"},
      {"Login", "[1,2]"},
      {"GetNodes", R"({"force_refresh":1})"},
      {"GetNodes", "true"},
      {"HTTPProxy", R"({"headers":{"a":1}})"},
      {"HTTPProxy", R"({"url":["http://x"]})"},
      {"GetOSSConfig", R"({"oss_urls":"https://mirror.example/api.json"})"},
      {"GetOSSConfig", R"({"oss_urls":[1]})"},
      {"GetOfficialAppsConfig", "42"},
      {"SetTUNConfig", R"({"mtu":"1500"})"},
      {"SetTUNConfig", "[]"},
      {"RestartAsAdmin", R"({"flag":true})"},
      {"SetAllowLAN", R"("yes")"},
      {"SetStartAtLogin", "1"},
      {"SetStartAtLogin", R"({"enable":true})"},
  };
  for (const auto& testCase : cases) {
    const json result = call(testCase.method, testCase.body);
    EXPECT_EQ(result["success"], false) << testCase.method << " " << testCase.body;
    ASSERT_TRUE(result["message"].is_string()) << result;
    EXPECT_NE(result["message"].get<std::string>().find("json: cannot unmarshal"), std::string::npos) << result;
  }
}

}  // namespace
