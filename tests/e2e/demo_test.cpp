// The README's demo as a newcomer runs it, without a display: scripts/demo.sh
// starts the demo provider, the stand-in core in the client's core folder
// and the client (headless, with the page's address); signing in, connecting,
// a request through the system proxy, disconnecting and Quit all work.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "unit/bridge/bridge_client.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string waitForText(const std::string& path) {
  for (int i = 0; i < 600; ++i) {
    if (std::string text = readText(path); !text.empty()) return text;
    std::this_thread::sleep_for(50ms);
  }
  return "";
}

class DemoScript {
 public:
  explicit DemoScript(const testing_support::TempDir& dir) : output_(dir.file("demo-output.txt")) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      const std::string variable = *entry;
      if (!variable.starts_with("DISPLAY=") && !variable.starts_with("WAYLAND_DISPLAY=")) {
        environment.push_back(variable);
      }
    }
    environment.push_back("KORVATH_DEMO_SKIP_BUILD=1");
    environment.push_back(std::string("BUILD_DIR=") + KORVATH_BUILD_DIR);
    environment.push_back("KORVATH_DEMO_DIR=" + dir.file("demo"));
    std::vector<std::string> arguments{"/bin/bash", std::string(KORVATH_SOURCE_DIR) + "/scripts/demo.sh"};
    std::vector<char*> argv, envp;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~DemoScript() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::optional<int> exitCode() {
    for (int i = 0; i < 400; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }
  std::string output() const { return readText(output_); }

 private:
  std::string output_;
  pid_t pid_ = -1;
};

TEST(Demo, ANewcomerSignsInConnectsBrowsesThroughTheProxyAndQuits) {
  testing_support::TempDir dir;
  DemoScript demo(dir);
  const std::string url = waitForText(dir.file("demo/url"));
  ASSERT_FALSE(url.empty()) << demo.output();
  const auto port = static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1)));
  const std::string token = url.substr(url.find("#token=") + 7, 64);
  const std::string sitePort = readText(dir.file("demo/site.port"));
  EXPECT_NE(demo.output().find("demo@korvath.example  /  demo-password"), std::string::npos) << demo.output();

  auto call = [&](const std::string& method, const std::string& body = "") {
    auto reply = bridge_testing::post(port, method, token, body);
    EXPECT_EQ(reply.status, 200) << method;
    return reply.status == 200 ? reply.json() : nlohmann::json();
  };
  auto login = call("Login", R"({"email":"demo@korvath.example","password":"demo-password"})");
  ASSERT_EQ(login["success"], true) << login.dump();
  EXPECT_EQ(login["data"]["package_name"], "Demo Plan");
  ASSERT_EQ(login["data"]["nodes"].size(), 3u) << login.dump();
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
  EXPECT_EQ(demo.exitCode(), 0) << demo.output();
  EXPECT_NE(demo.output().find("No display: the client runs headless"), std::string::npos) << demo.output();
}

}  // namespace
