// The real client with its window under Xvfb and a private D-Bus session
// (see CMakeLists.txt): the page loads in the window and calls the client,
// closing hides to the tray, the tray shows the window again and quits.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/desktop_probe.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

// korvath-client with its window, English locale, HOME in `home`.
class WindowedClient {
 public:
  explicit WindowedClient(const testing_support::TempDir& home) : output_(home.file("output.txt")) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
      const std::string variable = *entry;
      if (!variable.starts_with("HOME=") && !variable.starts_with("LANG=") && !variable.starts_with("LC_")) {
        environment.push_back(variable);
      }
    }
    environment.push_back("HOME=" + home.path());
    environment.push_back("LANG=en_US.UTF-8");
    std::vector<std::string> arguments{KORVATH_CLIENT_PROGRAM, "--url-file", home.file("url")};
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
  ~WindowedClient() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::optional<int> exitCode(std::chrono::seconds limit) {
    std::optional<int> code;
    eventually(
        [&] {
          int status = 0;
          if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
          pid_ = -1;
          code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return true;
        },
        limit);
    return code;
  }
  std::string output() const { return readText(output_); }
  bool said(const std::string& text) const { return output().find(text) != std::string::npos; }

 private:
  std::string output_;
  pid_t pid_ = -1;
};

TEST(WindowSmoke, ThePageRunsInTheWindowAndTheTrayBringsItBackAndQuits) {
  testing_support::TempDir home;
  desktop_testing::Display display;
  WindowedClient client(home);

  // The page's script calls the bound method GetVersion once it has loaded.
  ASSERT_TRUE(eventually([&] { return client.said("[AppUpdate] 📦 当前应用版本 (从 appConfig): 3.0.4"); }))
      << client.output();
  std::optional<::Window> window;
  ASSERT_TRUE(eventually([&] { return (window = display.findWindow("Korvath VPN")) && display.isShown(*window); }))
      << "the page-ready hook shows the window\n" << client.output();
  display.close(*window);
  EXPECT_TRUE(eventually([&] { return !display.isShown(*window); })) << "closing hides the window";
  EXPECT_TRUE(client.running()) << "closing does not end the client";

  ASSERT_TRUE(eventually([] { return desktop_testing::clickTrayEntry("korvath-vpn", "Show Window"); }))
      << "no tray menu with Show Window\n" << client.output();
  EXPECT_TRUE(eventually([&] { return display.isShown(*window); })) << "Show Window brings the window back";
  const std::string screenshot = std::string(KORVATH_ARTIFACT_DIR) + "/window_smoke.png";
  // The page's background fills most of the 800 × 750 window once painted.
  EXPECT_TRUE(eventually([&] { return display.screenshot(screenshot, 27, 38, 54) > 300000; }))
      << "see " << screenshot;

  ASSERT_TRUE(desktop_testing::clickTrayEntry("korvath-vpn", "Quit"));
  EXPECT_EQ(client.exitCode(30s), 0) << client.output();
}

}  // namespace
