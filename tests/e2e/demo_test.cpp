// The README's demo as a newcomer runs it, without a display: scripts/demo.sh
// starts the demo provider, the stand-in core in the client's core folder
// and the client (headless, with the page's address); signing in, connecting,
// a request through the system proxy, disconnecting and Quit all work.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "base/files.h"
#include "support/eventually.h"
#include "support/spawned_process.h"
#include "support/temp_dir.h"
#include "unit/bridge/bridge_client.h"

namespace {

using namespace std::chrono_literals;

std::string readText(const std::string& path) { return base::readFile(path).value_or(""); }

std::string waitForText(const std::string& path) {
  std::string text;
  testing_support::eventually([&] { return !(text = readText(path)).empty(); }, 30s);
  return text;
}

// scripts/demo.sh as the README runs it, headless. SIGTERM at the end lets
// the script stop the provider, the core and the client it started.
testing_support::SpawnedProcess startDemo(const testing_support::TempDir& dir) {
  return testing_support::SpawnedProcess(
      {.arguments = {"/bin/bash", std::string(KORVATH_SOURCE_DIR) + "/scripts/demo.sh"},
       .environment = testing_support::environmentWith(
           {"KORVATH_DEMO_SKIP_BUILD=1", std::string("BUILD_DIR=") + KORVATH_BUILD_DIR,
            "KORVATH_DEMO_DIR=" + dir.file("demo")},
           {"DISPLAY=", "WAYLAND_DISPLAY="}),
       .outputFile = dir.file("demo-output.txt"),
       .stopSignal = SIGTERM});
}

TEST(Demo, ANewcomerSignsInConnectsBrowsesThroughTheProxyAndQuits) {
  testing_support::TempDir dir;
  auto demo = startDemo(dir);
  const std::string url = waitForText(dir.file("demo/url"));
  ASSERT_FALSE(url.empty()) << demo.output();
  const auto port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  const std::string token = url.substr(url.find("#token=") + 7, 64);
  const std::string sitePort = readText(dir.file("demo/site.port"));
  EXPECT_NE(demo.output().find("demo@korvath.example  /  demo-password"), std::string::npos) << demo.output();

  // The address opens the web interface, which reads the api.config.json
  // that names the demo provider, as the client does.
  const auto interface = bridge_testing::request(port, "GET", "/");
  EXPECT_EQ(interface.status, 200);
  EXPECT_NE(interface.body.find("<div id=\"app\"></div>"), std::string::npos) << interface.body;
  const auto apiConfig = bridge_testing::request(port, "GET", "/api.config.json");
  const int panelPort = std::stoi(readText(dir.file("demo/panel.port")));
  const std::string provider = "http://127.0.0.1:" + std::to_string(panelPort);
  EXPECT_NE(apiConfig.body.find(provider + "/oss/api.json"), std::string::npos) << apiConfig.body;

  auto call = [&](const std::string& method, const std::string& body = "") {
    auto reply = bridge_testing::post(port, method, token, body);
    EXPECT_EQ(reply.status, 200) << method;
    return reply.status == 200 ? reply.json() : nlohmann::json();
  };
  auto login = call("Login", R"({"email":"demo@korvath.example","password":"demo-password"})");
  ASSERT_EQ(login["success"], true) << login.dump();
  EXPECT_EQ(login["data"]["package_name"], "Standard 标准版");
  ASSERT_EQ(login["data"]["nodes"].size(), 4u) << login.dump();
  const std::string tag = login["data"]["nodes"][0]["tag"];

  auto connected = call("Connect", nlohmann::json{{"node_tag", tag}, {"mode", "rule"}}.dump());
  ASSERT_EQ(connected["success"], true) << connected.dump() << demo.output();
  std::string page;
  for (int attempt = 0; attempt < 100 && page.find("Hello from the Korvath demo site") == std::string::npos;
       ++attempt) {
    try {
      page = bridge_testing::request(18001, "GET", "http://127.0.0.1:" + sitePort + "/",
                                     {{"Host", "127.0.0.1:" + sitePort}})
                 .body;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(100ms);
    }
  }
  EXPECT_NE(page.find("Hello from the Korvath demo site"), std::string::npos) << "through the system proxy's port";
  EXPECT_NE(readText(dir.file("demo/home/.config/glib-2.0/settings/keyfile")).find("mode='manual'"),
            std::string::npos);

  EXPECT_EQ(call("Disconnect")["success"], true);
  EXPECT_NE(readText(dir.file("demo/home/.config/glib-2.0/settings/keyfile")).find("mode='none'"),
            std::string::npos);
  call("Quit");
  EXPECT_EQ(demo.waitForExit(20s), 0) << demo.output();
  EXPECT_NE(demo.output().find("No display: the client runs headless"), std::string::npos) << demo.output();
}

}  // namespace
