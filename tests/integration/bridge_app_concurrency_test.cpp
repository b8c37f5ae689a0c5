// App's calls through the bridge run side by side: a sign-in stuck on a
// slow panel mirror holds App's account state, but calls that do not need
// it (version, platform, forwarded requests) are answered meanwhile.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "base/files.h"
#include "client/bridge/app_bindings.h"
#include "client/bridge/server.h"
#include "support/gate.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"
#include "unit/bridge/bridge_client.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::Gate;

class BridgeAppConcurrencyTest : public ::testing::Test {
 protected:
  BridgeAppConcurrencyTest() {
    previousDirectory_ = std::filesystem::current_path().string();
    EXPECT_EQ(::chdir(work_.path().c_str()), 0);
    mirror_.on("GET", "/oss/api.json", [this](const httplib::Request&, httplib::Response& response) {
      gate_.pass();
      response.status = 503;
    });
    mirror_.reply("GET", "/ping", 200, "pong");
    const json startup = {{"ossConfigUrls", {mirror_.url("/oss/api.json")}}};
    EXPECT_TRUE(base::makeDirectories(work_.file("frontend/public")));
    EXPECT_TRUE(base::writeFileAtomic(work_.file("frontend/public/api.config.json"), startup.dump(), 0644));
    client::bridge::registerAppMethods(methods_, app_);
  }
  ~BridgeAppConcurrencyTest() override {
    gate_.open();
    server_.stop();
    (void)::chdir(previousDirectory_.c_str());
  }

  testing_support::TempDir home_;
  testing_support::TempDir work_;
  // A development run reads api.config.json from the working folder.
  testing_support::ScopedEnv developmentRun_{"KORVATH_RUN_MODE", "dev"};
  std::string previousDirectory_;
  Gate gate_;
  testing_support::LoopbackHttpServer mirror_;
  client::App app_{config::AppConfig{.AppName = "Korvath VPN", .Version = "3.0.4"}, home_.file(".korvath-vpn")};
  client::bridge::MethodRegistry methods_;
  client::bridge::Server server_{methods_, client::bridge::PageBundle({})};
};

TEST_F(BridgeAppConcurrencyTest, CallsThatNeedNoAccountStateAreNotHeldBehindASignIn) {
  ASSERT_TRUE(server_.start());
  bridge_testing::BridgeSocket socket(server_.port(), server_.token());
  socket.send(1, "Login", {{"email", "ann@example.com"}, {"password", "pw"}});
  ASSERT_TRUE(gate_.waitForWaiting()) << "the sign-in never asked the mirror";

  socket.send(2, "GetVersion");
  socket.send(3, "GetPlatform");
  socket.send(4, "HTTPProxy", {{"url", mirror_.url("/ping")}});
  std::set<int> answered;
  for (int i = 0; i < 3; ++i) {
    auto answer = socket.receive();
    answered.insert(answer["id"].get<int>());
    if (answer["id"] == 4) {
      EXPECT_EQ(answer["result"]["body"], "pong");
    }
  }
  EXPECT_EQ(answered, (std::set<int>{2, 3, 4})) << "the sign-in answered before the mirror was released";

  gate_.open();
  auto signIn = socket.receive();
  EXPECT_EQ(signIn["id"], 1);
  EXPECT_EQ(signIn["result"]["success"], false);
  EXPECT_EQ(signIn["result"]["message"], "ERR_CONFIG_LOAD_FAILED");
}

}  // namespace
