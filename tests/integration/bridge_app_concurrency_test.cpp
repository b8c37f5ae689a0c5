// App's calls through the bridge run side by side: a sign-in stuck on a
// slow panel mirror or a silent panel holds no lock that the status, the
// quit or calls that need no account state (version, platform, forwarded
// requests) wait for.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "base/files.h"
#include "client/bridge/app_bindings.h"
#include "client/bridge/server.h"
#include "client/bridge/window_bindings.h"
#include "support/eventually.h"
#include "support/gate.h"
#include "support/loopback_http_server.h"
#include "support/temp_dir.h"
#include "unit/bridge/bridge_client.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::Gate;

const json kSignIn = {{"email", "ann@example.com"}, {"password", "pw"}};

// A panel that takes connections and never answers, until it hangs up on
// every one of them.
class SilentPanel {
 public:
  SilentPanel() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 16), 0);
    EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size), 0);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
      for (int peer; (peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        std::lock_guard lock(mutex_);
        peers_.push_back(peer);
        ++accepted_;
      }
    });
  }
  ~SilentPanel() { hangUp(); }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
  bool accepted() const { return accepted_ > 0; }
  int acceptedConnections() const { return accepted_; }
  void hangUp() {
    std::call_once(hungUp_, [this] {
      ::shutdown(listener_, SHUT_RDWR);
      acceptor_.join();
      ::close(listener_);
      std::lock_guard lock(mutex_);
      for (int peer : peers_) ::close(peer);
    });
  }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> peers_;
  std::atomic<int> accepted_{0};
  std::once_flag hungUp_;
};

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
    client::bridge::registerWindowMethods(methods_, app_);
  }
  // The remote API list names `panel` as the only panel.
  void listOnly(const SilentPanel& panel) {
    mirror_.reply("GET", "/oss/silent.json", 200,
                  json{{"api", {panel.baseUrl()}}, {"path", "/api/v1"}}.dump(), "application/json");
    const json startup = {{"ossConfigUrls", {mirror_.url("/oss/silent.json")}}};
    ASSERT_TRUE(base::writeFileAtomic(work_.file("frontend/public/api.config.json"), startup.dump(), 0644));
  }
  // Starts the bridge with `panel` as the only panel and sends it a sign-in (id 1).
  bridge_testing::BridgeSocket& signInAt(const SilentPanel& panel) {
    listOnly(panel);
    EXPECT_TRUE(server_.start());
    socket_.emplace(server_.port(), server_.token());
    socket_->send(1, "Login", kSignIn);
    return *socket_;
  }
  ~BridgeAppConcurrencyTest() override {
    socket_.reset();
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
  std::optional<bridge_testing::BridgeSocket> socket_;
};

TEST_F(BridgeAppConcurrencyTest, CallsThatNeedNoAccountStateAreNotHeldBehindASignIn) {
  ASSERT_TRUE(server_.start());
  bridge_testing::BridgeSocket socket(server_.port(), server_.token());
  socket.send(1, "Login", kSignIn);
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

// The page polls the status every two seconds and the tray's Quit runs on
// the window's thread: neither may wait for a panel that does not answer.
TEST_F(BridgeAppConcurrencyTest, StatusAndQuitAnswerWhileASignInWaitsOnASilentPanel) {
  SilentPanel panel;
  auto& socket = signInAt(panel);
  ASSERT_TRUE(testing_support::eventually([&] { return panel.accepted(); })) << "the sign-in never reached the panel";

  // Were they held behind the sign-in, the panel's hang-up would release
  // them only after it, and the sign-in's answer would come first.
  std::jthread hangUpLater([&panel](std::stop_token stop) {
    testing_support::eventually([&] { return stop.stop_requested(); }, 10s);
    panel.hangUp();
  });
  socket.send(2, "GetStatus");
  socket.send(3, "Quit");
  std::set<int> answered;
  for (int i = 0; i < 2; ++i) {
    auto answer = socket.receive();
    answered.insert(answer["id"].get<int>());
    if (answer["id"] == 2) {
      EXPECT_EQ(answer["result"]["connected"], false);
    }
  }
  EXPECT_EQ(answered, (std::set<int>{2, 3})) << "the status or the quit waited for the sign-in";

  hangUpLater.request_stop();
  hangUpLater.join();
  auto signIn = socket.receive();
  EXPECT_EQ(signIn["id"], 1);
  EXPECT_EQ(signIn["result"]["success"], false);
}

// A quit ends the calls still waiting on a silent panel, so the client's
// exit never waits out their time-outs.
TEST_F(BridgeAppConcurrencyTest, QuitEndsTheCallsThatWaitOnASilentPanel) {
  SilentPanel panel;
  auto& socket = signInAt(panel);
  socket.send(2, "HTTPProxy", {{"url", panel.baseUrl() + "/api/v1/user/info"}});
  ASSERT_TRUE(testing_support::eventually([&] { return panel.acceptedConnections() >= 2; }))
      << "the calls never reached the panel";

  socket.send(3, "Quit");
  std::map<int, json> answers;
  for (int i = 0; i < 3; ++i) {
    auto answer = socket.receive();
    answers[answer["id"].get<int>()] = answer["result"];
  }
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[1]["success"], false);
  EXPECT_EQ(answers[2]["success"], false);
  // Not the forwarder's own time-out: the quit ended it.
  EXPECT_NE(answers[2]["message"].get<std::string>().find("context canceled"), std::string::npos) << answers[2];
}

}  // namespace

