// The real client with its window under Xvfb and a private D-Bus session
// (see CMakeLists.txt): the page loads in the window and calls the client,
// closing hides to the tray, the tray shows the window again and quits.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "e2e/desktop_probe.h"
#include "support/eventually.h"
#include "support/spawned_process.h"
#include "support/temp_dir.h"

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
class WindowedClient : public testing_support::SpawnedProcess {
 public:
  explicit WindowedClient(const testing_support::TempDir& home)
      : SpawnedProcess({.arguments = {KORVATH_CLIENT_PROGRAM, "--url-file", home.file("url")},
                        .environment = testing_support::environmentWith({"HOME=" + home.path(), "LANG=en_US.UTF-8"},
                                                                        {"HOME=", "LANG=", "LC_"}),
                        .outputFile = home.file("output.txt")}) {}
  bool said(const std::string& text) const { return output().find(text) != std::string::npos; }
  // The page's script calls the bound method GetVersion once it has loaded.
  bool pageLoaded() {
    return eventually([&] { return said("[AppUpdate] 📦 当前应用版本 (从 appConfig): 3.0.4"); });
  }
};

// A windowed client on the test's display, with a home of its own.
class WindowSmoke : public ::testing::Test {
 protected:
  testing_support::TempDir home;
  desktop_testing::Display display;
  WindowedClient client{home};
};

TEST_F(WindowSmoke, ThePageRunsInTheWindowAndTheTrayBringsItBackAndQuits) {
  ASSERT_TRUE(client.pageLoaded()) << client.output();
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
  EXPECT_EQ(client.waitForExit(30s), 0) << client.output();
}

// The window draws its page without OpenGL, and the switches that keep GTK
// and WebKit off it stay in the client: the web view's processes render as
// they like.
TEST_F(WindowSmoke, TheClientMapsNoGlDriverAndItsChildrenInheritNoSwitches) {
  ASSERT_TRUE(client.pageLoaded()) << client.output();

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
