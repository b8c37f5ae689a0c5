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
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/desktop_probe.h"
#include "base/files.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// WebKit under a loaded test machine can take a while to show the page.
constexpr std::chrono::seconds kPatience = 30s;

bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = kPatience) {
  return testing_support::eventually(condition, limit);
}

std::string readText(const std::string& path) { return base::readFile(path).value_or(""); }

// Each NUL-separated entry of a /proc file such as environ.
std::vector<std::string> procEntries(pid_t pid, const char* file) {
  std::vector<std::string> entries;
  std::istringstream text(readText("/proc/" + std::to_string(pid) + "/" + file));
  for (std::string entry; std::getline(text, entry, '\0');) entries.push_back(entry);
  return entries;
}

std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (comm) state ppid ...": the command may hold spaces, the ')' ends it.
    const std::string stat = readText(entry.path() / "stat");
    const auto end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream rest(stat.substr(end + 1));
    std::string state;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
}

bool mapsAGlDriver(pid_t pid) {
  const std::string maps = readText("/proc/" + std::to_string(pid) + "/maps");
  return maps.find("/dri/") != std::string::npos || maps.find("libEGL_mesa") != std::string::npos ||
         maps.find("libGLX_mesa") != std::string::npos;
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
  pid_t pid() const { return pid_; }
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

// The window draws its page without OpenGL, and the switches that keep GTK
// and WebKit off it stay in the client: the web view's processes render as
// they like.
TEST(WindowSmoke, TheClientMapsNoGlDriverAndItsChildrenInheritNoSwitches) {
  testing_support::TempDir home;
  desktop_testing::Display display;
  WindowedClient client(home);
  ASSERT_TRUE(eventually([&] { return client.said("[AppUpdate] 📦 当前应用版本 (从 appConfig): 3.0.4"); }))
      << client.output();

  EXPECT_FALSE(mapsAGlDriver(client.pid()));
  const auto children = childrenOf(client.pid());
  EXPECT_FALSE(children.empty()) << "the web view runs in processes of its own";
  for (pid_t child : children) {
    for (const auto& variable : procEntries(child, "environ")) {
      EXPECT_FALSE(variable.starts_with("GDK_GL=") || variable.starts_with("__EGL_VENDOR_LIBRARY_FILENAMES="))
          << variable << " reached " << procEntries(child, "cmdline").front();
    }
  }
}

}  // namespace
