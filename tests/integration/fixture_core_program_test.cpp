// The stand-in core as a program: the command lines the client and the
// service use, configuration errors, the TUN permission failure, log lines,
// and ending on signals.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "fixture_core_support.h"
#include "support/temp_dir.h"

namespace fixture_core_test {
namespace {

using fixture_core::CoreProcess;
using namespace std::chrono_literals;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FixtureCoreProgram, PrintsItsVersionAndRejectsUnknownFlags) {
  CoreProcess version({.arguments = {"-v"}});
  EXPECT_EQ(version.waitForExit(), 0);
  EXPECT_EQ(version.standardOutput().rfind("Mihomo Meta v", 0), 0u) << version.standardOutput();

  CoreProcess unknown({.arguments = {"-unknown"}});
  EXPECT_EQ(unknown.waitForExit(), 2);
  EXPECT_NE(unknown.errorOutput().find("flag provided but not defined: -unknown"), std::string::npos);

  CoreProcess missing({.arguments = {"-d"}});
  EXPECT_EQ(missing.waitForExit(), 2);
  EXPECT_NE(missing.errorOutput().find("flag needs an argument: -d"), std::string::npos);
}

TEST(FixtureCoreProgram, RefusesConfigurationsTheRealCoreRefuses) {
  struct Case {
    const char* yaml;
    const char* error;
  };
  const Case cases[] = {
      {"port: [unclosed\n", "Parse config error: yaml: line"},
      {"- just\n- a list\n", "cannot unmarshal list"},
      {"port: \"7890\"\n", "port: cannot unmarshal string `7890` into int"},
      {"mode: auto\n", "invalid mode"},
      {"proxies:\n  - {name: a, server: h, port: 1}\n", "proxy 0: missing type"},
      {"proxies:\n  - {name: a, type: warp}\n", "proxy 0: unsupport proxy type: warp"},
      {"proxies:\n  - {name: a, type: ss}\n  - {name: a, type: vmess}\n", "proxy a is the duplicate name"},
      {"proxy-groups:\n  - {name: G, type: select, proxies: [ghost]}\n", "proxy group[0]: 'ghost' not found"},
      {"proxy-groups:\n  - {name: G, type: smart, proxies: [DIRECT]}\n", "proxy group[0]: unsupported type"},
      {"proxy-groups:\n  - {name: G, type: select}\n", "proxy group[0]: `use` or `proxies` missing"},
      {"rules:\n  - DOMAIN,a.com,Nowhere\n", "rules[0] [DOMAIN,a.com,Nowhere] error: proxy [Nowhere] not found"},
      {"rules:\n  - RULE-SET,ads,REJECT\n", "rules[0] [RULE-SET,ads,REJECT] error: rule set [ads] not found"},
  };
  for (const Case& entry : cases) {
    CoreProcess core({.config = entry.yaml});
    EXPECT_EQ(core.waitForExit(), 1) << entry.yaml;
    const std::string errors = core.errorOutput();
    EXPECT_NE(errors.find("level=fatal"), std::string::npos) << errors;
    EXPECT_NE(errors.find(entry.error), std::string::npos) << entry.yaml << "\n" << errors;
  }
}

TEST(FixtureCoreProgram, AcceptsWhatRealSubscriptionsHold) {
  CoreProcess core({.config =
                        "proxies:\n"
                        "  - {name: n1, type: ss, server: 127.0.0.1, port: '8388'}\n"
                        "proxy-groups:\n"
                        "  - {name: 自动选择, type: url-test, proxies: [n1, 手动]}\n"
                        "  - {name: 手动, type: select, proxies: [自动选择, DIRECT, REJECT]}\n"
                        "  - {name: all, type: select, include-all: true}\n"
                        "rule-providers:\n  ads: {type: file, behavior: domain, path: ./ads.yaml}\n"
                        "rules:\n"
                        "  - RULE-SET,ads,REJECT\n"
                        "  - AND,((DOMAIN,a.com),(NETWORK,UDP)),REJECT-DROP\n"
                        "  - IP-CIDR,10.0.0.0/8,DIRECT,no-resolve\n"
                        "  - MATCH,自动选择\n"});
  EXPECT_TRUE(core.waitForOutput("Initial configuration complete")) << core.errorOutput();
  EXPECT_TRUE(core.running());
}

TEST(FixtureCoreProgram, SmartGroupsNeedASmartBuildAsTheClientTellsItByPath) {
  testing_support::TempDir directory;
  const std::string smartDirectory = directory.file("Smart");
  ASSERT_EQ(mkdir(smartDirectory.c_str(), 0755), 0);
  const std::string program = smartDirectory + "/mihomo";
  ASSERT_EQ(symlink(fixture_core::fixtureCoreProgram().c_str(), program.c_str()), 0);
  CoreProcess core({.config = "proxy-groups:\n  - {name: G, type: smart, proxies: [DIRECT]}\n",
                    .program = program});
  EXPECT_TRUE(core.waitForOutput("Initial configuration complete")) << core.errorOutput();
}

TEST(FixtureCoreProgram, ReadsTheFileOrTheHomeDirectoryCommandLines) {
  const CorePorts ports = freePorts();
  testing_support::TempDir home;
  std::ofstream(home.file("config.yaml")) << configYaml(ports, "");
  CoreProcess fromHome({.arguments = {"-d", home.path()}});
  ASSERT_TRUE(fromHome.waitForOutput("RESTful API listening at: 127.0.0.1:" + std::to_string(ports.controller)))
      << fromHome.errorOutput();
  EXPECT_EQ(fromHome.stop(), 0);

  CoreProcess fromFile({.arguments = {"-f", home.file("config.yaml"), "-d", home.path()}});
  EXPECT_TRUE(fromFile.waitForOutput("SOCKS proxy listening at: 127.0.0.1:" + std::to_string(ports.socks)));
  EXPECT_EQ(fromFile.stop(), 0);

  // A home directory without a configuration gets the initial one, as with the real core.
  testing_support::TempDir empty;
  CoreProcess test({.arguments = {"-t", "-d", empty.file("new")}});
  EXPECT_EQ(test.waitForExit(), 0);
  EXPECT_EQ(readFile(empty.file("new/config.yaml")), "mixed-port: 7890");
  EXPECT_NE(test.standardOutput().find("test is successful"), std::string::npos);
}

TEST(FixtureCoreProgram, LogsInTheRealCoresLineShape) {
  RunningCore core;
  const std::string output = core.process().standardOutput();
  const std::string firstLine = output.substr(0, output.find('\n'));
  EXPECT_EQ(firstLine.rfind("time=\"", 0), 0u) << firstLine;
  EXPECT_TRUE(firstLine.ends_with(" level=info msg=\"Start initial configuration in progress\"")) << firstLine;
  EXPECT_NE(output.find("msg=\"HTTP proxy listening at: 127.0.0.1:" + std::to_string(core.ports().http) + "\""),
            std::string::npos);
  EXPECT_NE(output.find("msg=\"Mixed(http+socks) proxy listening at: 127.0.0.1:"), std::string::npos);
}

TEST(FixtureCoreProgram, KeepsRunningWithoutAPortItCannotBind) {
  int occupied = fixture_core::freeLoopbackPort();
  int blocker = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(occupied));
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(blocker, 1), 0);
  CorePorts ports = freePorts();
  ports.http = occupied;
  CoreProcess core({.config = configYaml(ports, "")});
  ASSERT_TRUE(core.waitForOutput("Initial configuration complete"));
  EXPECT_NE(core.errorOutput().find("level=error msg=\"Start HTTP server error: listen tcp 127.0.0.1:" +
                                    std::to_string(occupied) + ": bind: Address already in use\""),
            std::string::npos)
      << core.errorOutput();
  EXPECT_TRUE(core.waitForOutput("SOCKS proxy listening at"));
  httplib::Client client("127.0.0.1", ports.controller);
  auto answer = client.Get("/version");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  close(blocker);
}

TEST(FixtureCoreProgram, EndsCleanlyOnTerminateAndInterrupt) {
  for (int signal : {SIGTERM, SIGINT}) {
    OriginServer origin;
    RunningCore core;
    // An open tunnel must not hold the exit up.
    int tunnel = connectLoopback(core.ports().http);
    const std::string target = "127.0.0.1:" + std::to_string(origin.port());
    ASSERT_TRUE(sendText(tunnel, "CONNECT " + target + " HTTP/1.1\r\n\r\n"));
    receiveBytes(tunnel, 39);
    EXPECT_EQ(core.process().stop(signal), 0) << "signal " << signal;
    close(tunnel);
  }
}

// The ports the client's generated configuration always uses.
TEST(FixtureCoreProgram, ServesTheClientsFixedProxyPorts) {
  OriginServer origin;
  CorePorts ports = freePorts();
  ports.http = 18001;
  ports.socks = 10081;
  ports.mixed = 0;
  CoreProcess core({.config = configYaml(ports, "")});
  ASSERT_TRUE(core.waitForOutput("Initial configuration complete"));
  EXPECT_EQ(core.errorOutput(), "") << "both fixed ports were free";
  httplib::Client client("127.0.0.1", origin.port());
  client.set_proxy("127.0.0.1", 18001);
  auto answer = client.Get("/hello");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, "hello from origin");
  int fd = connectLoopback(10081);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendText(fd, std::string{0x05, 0x01, 0x00}));
  EXPECT_EQ(receiveBytes(fd, 2), (std::string{0x05, 0x00}));
  close(fd);
}

// Without the right to configure an interface the core reports the failure
// the client watches for and runs on without TUN.
TEST(FixtureCoreTun, WithoutRightsReportsOperationNotPermittedAndRunsOn) {
  CoreProcess::Options options;
  if (geteuid() == 0) {
    options.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  } else if (access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "setpriv is missing";
  }
  const CorePorts ports = freePorts();
  options.config = configYaml(ports, "t") + "tun:\n  enable: true\n  stack: mixed\n  auto-route: true\n";
  CoreProcess core(options);
  ASSERT_TRUE(core.waitForOutput("Initial configuration complete")) << core.errorOutput();
  EXPECT_NE(core.errorOutput().find(
                "level=error msg=\"Start TUN listening error: configure tun interface: operation not permitted\""),
            std::string::npos)
      << core.errorOutput();
  EXPECT_TRUE(core.running());
  httplib::Client client("127.0.0.1", ports.controller);
  auto answer = client.Get("/configs", {{"Authorization", "Bearer t"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(nlohmann::json::parse(answer->body).at("tun").at("enable"), false);
}

TEST(FixtureCoreTun, WithRightsReportsTheAdapterWithoutCreatingOne) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  RunningCore core("tun:\n  enable: true\n  device: korvath0\n");
  EXPECT_NE(core.process().standardOutput().find("[TUN] Tun adapter listening at: korvath0"), std::string::npos);
  EXPECT_EQ(core.process().errorOutput().find("operation not permitted"), std::string::npos);
  EXPECT_FALSE(std::ifstream("/sys/class/net/korvath0").good());
}

}  // namespace
}  // namespace fixture_core_test
