// The stand-in core's REST controller, which the controller client and the
// mode switch are tested against: authorisation, running settings, patches
// and reloads, proxies and the delay test.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>

#include "fixture_core_support.h"

namespace fixture_core_test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

json bodyOf(const httplib::Result& answer) { return json::parse(answer->body); }

TEST(FixtureCoreController, ChecksTheSecretOnEveryRouteLikeTheRealCore) {
  RunningCore core;
  httplib::Client client("127.0.0.1", core.ports().controller);
  struct Case {
    const char* authorization;
    int status;
  };
  const Case cases[] = {
      {nullptr, 401},
      {"Bearer wrong", 401},
      {"bearer s3cret", 401},
      {"Bearer  s3cret", 401},
      {"s3cret", 401},
      {"Bearer s3cret", 200},
  };
  for (const char* path : {"/version", "/configs", "/proxies"}) {
    for (const Case& entry : cases) {
      httplib::Headers headers;
      if (entry.authorization) headers.emplace("Authorization", entry.authorization);
      auto answer = client.Get(path, headers);
      ASSERT_TRUE(answer) << path;
      EXPECT_EQ(answer->status, entry.status) << path << " with " << (entry.authorization ? entry.authorization : "none");
      if (entry.status == 401) {
        EXPECT_EQ(bodyOf(answer), (json{{"message", "Unauthorized"}}));
      }
    }
  }
}

TEST(FixtureCoreController, WithoutSecretEveryCallIsAllowed) {
  RunningCore core("", "");
  httplib::Client client("127.0.0.1", core.ports().controller);
  auto answer = client.Get("/version");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(bodyOf(answer).at("meta"), true);
  EXPECT_FALSE(bodyOf(answer).at("version").get<std::string>().empty());
}

TEST(FixtureCoreController, ConfigsShowTheRunningSettingsButNeitherRulesNorGroups) {
  RunningCore core(
      "proxies:\n  - {name: n1, type: ss, server: 127.0.0.1, port: 1}\n"
      "proxy-groups:\n  - {name: G, type: select, proxies: [n1]}\n"
      "rules:\n  - MATCH,G\n");
  auto answer = core.get("/configs");
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200);
  json configs = bodyOf(answer);
  EXPECT_EQ(configs.at("mode"), "rule");
  EXPECT_EQ(configs.at("port"), core.ports().http);
  EXPECT_EQ(configs.at("socks-port"), core.ports().socks);
  EXPECT_EQ(configs.at("mixed-port"), core.ports().mixed);
  EXPECT_EQ(configs.at("allow-lan"), false);
  EXPECT_EQ(configs.at("log-level"), "info");
  EXPECT_EQ(configs.at("tun").at("enable"), false);
  EXPECT_FALSE(configs.contains("rules"));
  EXPECT_FALSE(configs.contains("proxy-groups"));
  EXPECT_FALSE(configs.contains("proxies"));
}

TEST(FixtureCoreController, PatchChangesModeAndPortsAndRefusesBadBodies) {
  RunningCore core;
  auto answer = core.patch("/configs", R"({"mode":"Global"})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 204);
  EXPECT_TRUE(answer->body.empty());
  EXPECT_EQ(bodyOf(core.get("/configs")).at("mode"), "global");

  const int newPort = fixture_core::freeLoopbackPort();
  ASSERT_EQ(core.patch("/configs", json{{"port", newPort}}.dump())->status, 204);
  EXPECT_EQ(bodyOf(core.get("/configs")).at("port"), newPort);
  int connection = connectLoopback(newPort);
  EXPECT_GE(connection, 0) << "the new HTTP port listens";
  close(connection);
  EXPECT_EQ(connectLoopback(core.ports().http), -1) << "the old HTTP port is closed";

  for (const char* bad : {R"({"mode":"auto"})", R"({"port":"x"})", "not json", "[1]"}) {
    answer = core.patch("/configs", bad);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400) << bad;
    EXPECT_EQ(bodyOf(answer), (json{{"message", "Body invalid"}})) << bad;
  }
  EXPECT_EQ(bodyOf(core.get("/configs")).at("mode"), "global");
}

TEST(FixtureCoreController, PutReloadsAFileBelowTheHomeDirectoryOnly) {
  RunningCore core;
  const std::string file = core.process().home() + "/reload.yaml";
  const CorePorts ports = freePorts();
  std::ofstream(file) << "mode: direct\nsocks-port: " << ports.socks << "\n";
  auto answer = core.put("/configs?force=true", json{{"path", file}}.dump());
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 204);
  json configs = bodyOf(core.get("/configs"));
  EXPECT_EQ(configs.at("mode"), "direct");
  EXPECT_EQ(configs.at("socks-port"), ports.socks);
  EXPECT_EQ(configs.at("port"), 0) << "a reload replaces the whole configuration";

  struct Case {
    json body;
    std::string message;
  };
  std::ofstream(core.process().home() + "/broken.yaml") << "proxies: [{name: a, type: nope}]\n";
  const Case cases[] = {
      {{{"path", "relative.yaml"}}, "path is not a absolute path"},
      {{{"path", "/etc/hostname"}}, "path is not subpath of home directory or SAFE_PATHS: /etc/hostname"},
      {{{"path", core.process().home() + "/../escape.yaml"}}, "path is not subpath of home directory"},
      {{{"path", core.process().home() + "/broken.yaml"}}, "proxy 0: unsupport proxy type: nope"},
      {{{"payload", "mode: [unclosed"}}, "yaml: "},
  };
  for (const Case& entry : cases) {
    answer = core.put("/configs", entry.body.dump());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400) << entry.body;
    EXPECT_NE(bodyOf(answer).at("message").get<std::string>().find(entry.message), std::string::npos)
        << answer->body;
  }
  EXPECT_EQ(bodyOf(core.get("/configs")).at("mode"), "direct");
}

TEST(FixtureCoreController, ProxiesAreListedAndLookedUpByTheirEncodedName) {
  RunningCore core(
      "proxies:\n  - {name: \"香港 01/a\", type: vmess, server: 127.0.0.1, port: 1}\n"
      "proxy-groups:\n  - {name: 节点选择, type: select, proxies: [\"香港 01/a\", DIRECT]}\n");
  json proxies = bodyOf(core.get("/proxies")).at("proxies");
  EXPECT_EQ(proxies.at("香港 01/a").at("type"), "Vmess");
  EXPECT_EQ(proxies.at("节点选择").at("type"), "Selector");
  EXPECT_EQ(proxies.at("节点选择").at("all"), (json{"香港 01/a", "DIRECT"}));
  EXPECT_TRUE(proxies.contains("DIRECT"));
  EXPECT_TRUE(proxies.contains("GLOBAL"));

  auto answer = core.get("/proxies/%E9%A6%99%E6%B8%AF%2001%2Fa");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(bodyOf(answer).at("name"), "香港 01/a");
  answer = core.get("/proxies/missing");
  EXPECT_EQ(answer->status, 404);
  EXPECT_EQ(bodyOf(answer), (json{{"message", "Resource not found"}}));
}

class FixtureCoreDelay : public testing::Test {
 protected:
  OriginServer origin;
  UnansweredPort silent;
  int refused = fixture_core::freeLoopbackPort();
  RunningCore core{fmt::format(
      "proxies:\n"
      "  - {{name: \"up node ä/1\", type: ss, server: 127.0.0.1, port: {}}}\n"
      "  - {{name: silent, type: trojan, server: 127.0.0.1, port: {}}}\n"
      "  - {{name: refused, type: vless, server: 127.0.0.1, port: {}}}\n"
      "  - {{name: remote, type: ss, server: 192.0.2.1, port: 443}}\n"
      "proxy-groups:\n"
      "  - {{name: auto, type: url-test, proxies: [\"up node ä/1\", silent]}}\n",
      origin.port(), silent.port(), refused)};

  httplib::Result delay(const std::string& encodedName, const std::string& timeout) {
    return core.get("/proxies/" + encodedName + "/delay?url=http%3A%2F%2Fwww.gstatic.com%2Fgenerate_204&timeout=" +
                    timeout);
  }
};

TEST_F(FixtureCoreDelay, AReachableNodeAnswersWithAPositiveDelay) {
  for (const char* name : {"up%20node%20%C3%A4%2F1", "auto"}) {
    auto answer = delay(name, "2000");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << name << ": " << answer->body;
    EXPECT_GT(bodyOf(answer).at("delay").get<int>(), 0) << name;
  }
}

TEST_F(FixtureCoreDelay, FailuresAnswerWithTheRealCoresStatusesAndMessages) {
  struct Case {
    std::string name;
    std::string timeout;
    int status;
    json body;
  };
  const Case cases[] = {
      {"unknown", "1000", 404, {{"message", "Resource not found"}}},
      {"silent", "300", 504, {{"message", "Timeout"}}},
      {"refused", "1000", 503, {{"message", "An error occurred in the delay test"}}},
      {"remote", "1000", 503, {{"message", "An error occurred in the delay test"}}},
      {"REJECT", "1000", 503, {{"message", "An error occurred in the delay test"}}},
      {"refused", "0", 504, {{"message", "Timeout"}}},
      {"refused", "40000", 400, {{"message", "Body invalid"}}},
      {"refused", "", 400, {{"message", "Body invalid"}}},
  };
  for (const Case& entry : cases) {
    auto started = std::chrono::steady_clock::now();
    auto answer = delay(entry.name, entry.timeout);
    ASSERT_TRUE(answer) << entry.name;
    EXPECT_EQ(answer->status, entry.status) << entry.name << " " << entry.timeout;
    EXPECT_EQ(bodyOf(answer), entry.body) << entry.name << " " << entry.timeout;
    if (entry.status == 504 && entry.timeout == "300") {
      EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms) << "waits the whole time limit";
    }
  }
}

}  // namespace
}  // namespace fixture_core_test
