// The stand-in core's REST controller, which the controller client and the
// mode switch are tested against: authorisation, running settings, patches
// and reloads, proxies, the delay test and the traffic stream.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "fixture_core_support.h"
#include "support/loopback_http_server.h"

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

struct TrafficStream {
  int status = 0;
  std::string contentType;
  std::vector<json> lines;
  std::string firstLine;  // as sent
};

// GET /traffic until `enough` accepts a line or `maxLines` lines have come;
// then the stream is closed, as the client closes it.
TrafficStream readTraffic(RunningCore& core, const std::function<bool(const json&)>& enough, std::size_t maxLines) {
  httplib::Client client("127.0.0.1", core.ports().controller);
  client.set_read_timeout(5, 0);
  TrafficStream stream;
  std::string pending;
  client.Get(
      "/traffic", {{"Authorization", "Bearer " + core.secret()}},
      [&](const httplib::Response& response) {
        stream.status = response.status;
        stream.contentType = response.get_header_value("Content-Type");
        return true;
      },
      [&](const char* data, std::size_t size) {
        pending.append(data, size);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
          if (stream.lines.empty()) stream.firstLine = pending.substr(0, end);
          stream.lines.push_back(json::parse(pending.substr(0, end), nullptr, false));
          pending.erase(0, end + 1);
          if (enough(stream.lines.back()) || stream.lines.size() >= maxLines) return false;
        }
        return true;
      });
  return stream;
}

// Sends bytes through a CONNECT tunnel of the core's HTTP port to a target
// that never answers, a little at a time, until destroyed.
class Upload {
 public:
  Upload(int proxyPort, int targetPort) {
    fd_ = connectLoopback(proxyPort);
    sendText(fd_, fmt::format("CONNECT 127.0.0.1:{0} HTTP/1.1\r\nHost: 127.0.0.1:{0}\r\n\r\n", targetPort));
    established_ = receiveBytes(fd_, 39) == "HTTP/1.1 200 Connection established\r\n\r\n";
    thread_ = std::thread([this] {
      const std::string chunk(1000, 'u');
      while (!stop_ && sendText(fd_, chunk)) std::this_thread::sleep_for(50ms);
    });
  }
  ~Upload() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  bool established() const { return established_; }

 private:
  int fd_ = -1;
  bool established_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(FixtureCoreController, TrafficStreamsTheBytesOfTheLastSecondLikeTheRealCore) {
  RunningCore core;
  auto idle = readTraffic(core, [](const json&) { return true; }, 1);
  EXPECT_EQ(idle.status, 200);
  EXPECT_EQ(idle.contentType, "application/json; charset=utf-8");
  ASSERT_EQ(idle.lines.size(), 1u);
  EXPECT_EQ(idle.firstLine, R"({"up":0,"down":0})");

  testing_support::SilentServer target;
  Upload upload(core.ports().http, target.port());
  ASSERT_TRUE(upload.established());
  auto busy = readTraffic(core, [](const json& line) { return line.value("up", 0) > 0; }, 10);
  ASSERT_FALSE(busy.lines.empty());
  EXPECT_GT(busy.lines.back().value("up", 0), 0) << busy.lines.back();
  for (const json& line : busy.lines) {
    EXPECT_EQ(line.value("down", -1), 0) << "the target never answers: " << line;
  }
  EXPECT_EQ(core.get("/traffic/x")->status, 404);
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
