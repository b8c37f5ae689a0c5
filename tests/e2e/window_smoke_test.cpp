// The real client with its window under Xvfb and a private D-Bus session
// (see CMakeLists.txt), with the fixture panel as its provider: the web
// interface loads in the window, a person signs in on the keyboard and the
// page moves on to the nodes; closing hides to the tray, the tray shows the
// window again and quits.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "e2e/desktop_probe.h"
#include "fixtures/panel/fixture_panel_process.h"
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

// The provider: the fixture panel's example scenario, whose subscribed
// account has three nodes and which publishes its remote API list.
constexpr const char* kEmail = "demo@korvath.example";
constexpr const char* kPassword = "demo-password";

nlohmann::json exampleScenario() {
  return nlohmann::json::parse(readText(std::string(KORVATH_PANEL_SCENARIOS) + "/example.json"));
}

// The client's working folder: its frontend/public/api.config.json names the
// panel's remote API list, for the client and its page alike (a development
// run reads it there).
class WorkingFolder : public testing_support::TempDir {
 public:
  explicit WorkingFolder(const fixture_panel::FixturePanelProcess& panel) {
    const nlohmann::json apiConfig = {{"ossConfigUrls", {panel.baseUrl() + "/oss/api.json"}},
                                      {"officialAppsConfigUrls", {panel.baseUrl() + "/apps/official.json"}}};
    if (!base::makeDirectories(file("frontend/public")) ||
        !base::writeFileAtomic(file("frontend/public/api.config.json"), apiConfig.dump(), 0644)) {
      throw std::runtime_error("cannot write the working folder's api.config.json");
    }
  }
};

std::vector<std::string> clientArguments(const testing_support::TempDir& home, std::vector<std::string> more) {
  std::vector<std::string> arguments{KORVATH_CLIENT_PROGRAM, "--url-file", home.file("url")};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// korvath-client with its window, English locale, HOME in `home`, started in `work`.
class WindowedClient : public testing_support::SpawnedProcess {
 public:
  WindowedClient(const testing_support::TempDir& home, const WorkingFolder& work, std::vector<std::string> more = {})
      : SpawnedProcess({.arguments = clientArguments(home, std::move(more)),
                        // The system proxy goes to a keyfile in `home`, never the desktop's settings.
                        .environment = testing_support::environmentWith(
                            {"HOME=" + home.path(), "LANG=en_US.UTF-8", "KORVATH_RUN_MODE=dev",
                             "XDG_CONFIG_HOME=" + home.file(".config"), "GSETTINGS_BACKEND=keyfile"},
                            {"HOME=", "LANG=", "LC_", "KORVATH_RUN_MODE=", "XDG_CONFIG_HOME=", "GSETTINGS_BACKEND="}),
                        .outputFile = home.file("output.txt"),
                        .workingDirectory = work.path()}) {}
  bool said(const std::string& text) const { return output().find(text) != std::string::npos; }
  // The page's script calls the bound method GetVersion once it has loaded.
  bool pageLoaded() {
    return eventually([&] { return said("[AppUpdate] 📦 当前应用版本 (从 appConfig): 3.0.4"); });
  }
};

// Colours of the page (frontend/src/styles/base.css, light theme).
constexpr desktop_testing::Rgb kSignInBackground{0xf2, 0xf6, 0xf9};
constexpr desktop_testing::Rgb kActiveBadge{0xec, 0xfd, 0xf3};  // a plan's "Active"
constexpr desktop_testing::Rgb kAccent{0x10, 0x75, 0x69};       // buttons such as Connect

// A windowed client on the test's display, with a home of its own, whose
// provider is a fixture panel.
class WindowSmoke : public ::testing::Test {
 protected:
  fixture_panel::FixturePanelProcess panel{exampleScenario()};
  WorkingFolder work{panel};
  testing_support::TempDir home;
  desktop_testing::Display display;
  WindowedClient client{home, work};

  // The window once the page has loaded and the page-ready hook shows it.
  std::optional<::Window> shownWindow() {
    if (!client.pageLoaded()) return std::nullopt;
    std::optional<::Window> window;
    eventually([&] { return (window = display.findWindow("Korvath VPN")) && display.isShown(*window); });
    return window;
  }

  // Saves the screen under the build tree; how many pixels have each colour.
  std::vector<long> screenshot(const std::string& name, const std::vector<desktop_testing::Rgb>& colours) {
    return display.screenshot(std::string(KORVATH_ARTIFACT_DIR) + "/" + name, colours);
  }

  bool panelSaw(const std::string& path) { return !panel.requestsTo(path).empty(); }
};

TEST_F(WindowSmoke, ThePageRunsInTheWindowAndTheTrayBringsItBackAndQuits) {
  const auto window = shownWindow();
  ASSERT_TRUE(window) << "the page-ready hook shows the window\n" << client.output();
  display.close(*window);
  EXPECT_TRUE(eventually([&] { return !display.isShown(*window); })) << "closing hides the window";
  EXPECT_TRUE(client.running()) << "closing does not end the client";

  ASSERT_TRUE(eventually([] { return desktop_testing::clickTrayEntry("korvath-vpn", "Show Window"); }))
      << "no tray menu with Show Window\n" << client.output();
  EXPECT_TRUE(eventually([&] { return display.isShown(*window); })) << "Show Window brings the window back";
  // The sign-in page's background fills most of the 800 × 750 window once painted.
  EXPECT_TRUE(eventually([&] { return screenshot("window_smoke.png", {kSignInBackground})[0] > 300000; }))
      << "see " KORVATH_ARTIFACT_DIR "/window_smoke.png";

  ASSERT_TRUE(desktop_testing::clickTrayEntry("korvath-vpn", "Quit")) << client.output();
  EXPECT_EQ(client.waitForExit(30s), 0) << client.output();
}

// As a person does it: the e-mail field has the keyboard when the page
// shows, Tab moves to the password, Enter signs in; the client signs in at
// the panel and the page moves on to the node list, which asks the panel
// through the client for the account and its subscription.
TEST_F(WindowSmoke, APersonSignsInOnTheKeyboardAndThePageMovesOnToTheNodes) {
  const auto window = shownWindow();
  ASSERT_TRUE(window) << client.output();
  // The sign-in page asks for the panel's guest settings when it appears.
  ASSERT_TRUE(eventually([&] { return panelSaw("/api/v1/guest/comm/config"); })) << client.output();
  ASSERT_TRUE(eventually([&] { return screenshot("window_sign_in.png", {kSignInBackground})[0] > 300000; }))
      << "the sign-in page is not on screen: see " KORVATH_ARTIFACT_DIR "/window_sign_in.png";

  display.focus(*window);
  display.type(kEmail);
  display.press("Tab");
  display.type(kPassword);
  display.press("Return");

  ASSERT_TRUE(eventually([&] { return panelSaw("/api/v1/passport/auth/login"); })) << client.output();
  const auto signIns = panel.requestsTo("/api/v1/passport/auth/login");
  ASSERT_EQ(signIns.size(), 1u);
  const auto sent = nlohmann::json::parse(signIns.front().body, nullptr, false);
  EXPECT_EQ(sent.value("email", ""), kEmail) << signIns.front().body;
  EXPECT_EQ(sent.value("password", ""), kPassword) << signIns.front().body;
  EXPECT_TRUE(eventually([&] { return client.said("[APP] ✅ API [1/1] 登录成功"); })) << client.output();

  // The page's own requests carry its language; the client's do not.
  auto pageAsked = [&](const std::string& path) {
    const auto requests = panel.requestsTo(path);
    return std::ranges::any_of(requests, [](const auto& request) { return request.hasHeader("Accept-Language"); });
  };
  for (const char* path : {"/api/v1/user/info", "/api/v1/user/getSubscribe", "/api/v1/user/server/fetch"}) {
    EXPECT_TRUE(eventually([&] { return pageAsked(path); })) << "the page did not ask for " << path;
  }
  // Once painted: no trace of the sign-in page, the plan card's "Active"
  // badge, and besides Connect a "Test all" button that has nodes to test
  // (disabled and faded while the list is empty).
  std::vector<long> seen;
  EXPECT_TRUE(eventually([&] {
    seen = screenshot("window_signed_in.png", {kSignInBackground, kActiveBadge, kAccent});
    return seen[0] == 0 && seen[1] > 300 && seen[2] > 4000;
  })) << "sign-in background " << seen[0] << ", Active badge " << seen[1] << ", accent " << seen[2]
      << " pixels: see " KORVATH_ARTIFACT_DIR "/window_signed_in.png";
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

// What a person who signs in automatically leaves in the client's folder
// (plain JSON, which the client seals at its first read), with the node
// and mode of their last connection when they had one.
bool saveAutomaticSignIn(const testing_support::TempDir& home, const std::string& lastNode = "",
                         const std::string& mode = "") {
  nlohmann::json saved = {{"email", kEmail}, {"password", kPassword}, {"remember_me", true}, {"auto_connect", true}};
  if (!lastNode.empty()) saved["last_node"] = lastNode;
  if (!mode.empty()) saved["proxy_mode"] = mode;
  return base::makeDirectories(home.file(".korvath-vpn")) &&
         base::writeFileAtomic(home.file(".korvath-vpn/user.json"), saved.dump(), 0600);
}

// The stand-in core where a development run looks for the core.
bool placeCore(const WorkingFolder& work) {
  const std::string core = work.file("extra/mihomo/Linux/mihomo");
  auto program = base::readFile(KORVATH_FIXTURE_CORE_PROGRAM);
  return program && base::makeDirectories(work.file("extra/mihomo/Linux")) &&
         base::writeFileAtomic(core, *program, 0755);
}

// Started at login: the tray only, while the page runs unseen in the hidden window.
class WindowAtLogin : public ::testing::Test {
 protected:
  fixture_panel::FixturePanelProcess panel{exampleScenario()};
  WorkingFolder work{panel};
  testing_support::TempDir home;
  desktop_testing::Display display;
  std::optional<WindowedClient> client;

  void startAtLogin() { client.emplace(home, work, std::vector<std::string>{"--autostart"}); }
  // The page's own requests carry its language; the client's do not.
  bool pageAsked(const std::string& path) {
    const auto requests = panel.requestsTo(path);
    return std::ranges::any_of(requests, [](const auto& request) { return request.hasHeader("Accept-Language"); });
  }
  std::optional<::Window> hiddenWindow() {
    auto window = display.findWindow("Korvath VPN");
    return window && !display.isShown(*window) ? window : std::nullopt;
  }
};

TEST_F(WindowAtLogin, StartsInTheTrayWhileThePageSignsInUnseen) {
  ASSERT_TRUE(saveAutomaticSignIn(home));
  startAtLogin();
  ASSERT_TRUE(client->pageLoaded()) << client->output();
  // WebKit runs the page in the unmapped window: it signs in by itself and
  // moves on to the node list, asking the panel for the account.
  EXPECT_TRUE(eventually([&] { return !panel.requestsTo("/api/v1/passport/auth/login").empty(); }))
      << client->output();
  EXPECT_TRUE(eventually([&] { return pageAsked("/api/v1/user/info"); })) << "the page did not ask for the account";
  EXPECT_TRUE(eventually([&] { return pageAsked("/api/v1/user/getSubscribe"); })) << "nor for the subscription";
  EXPECT_TRUE(eventually([&] { return client->said("开机启动: 没有上次使用的节点，不自动连接"); })) << client->output();
  EXPECT_EQ(desktop_testing::trayTitles("korvath-vpn"), std::vector<std::string>{"Veskaro VPN · Not connected"})
      << "the tray icon's title tells the connection";

  const auto window = hiddenWindow();
  ASSERT_TRUE(window) << "the window was shown at a start at login, or is missing";

  ASSERT_TRUE(eventually([] { return desktop_testing::clickTrayEntry("korvath-vpn", "Show Window"); }))
      << "no tray menu with Show Window\n" << client->output();
  EXPECT_TRUE(eventually([&] { return display.isShown(*window); })) << "Show Window brings the window up";
  // The page it shows is the one that signed in meanwhile: the plan's "Active" badge, no sign-in page.
  std::vector<long> seen;
  EXPECT_TRUE(eventually([&] {
    seen = display.screenshot(std::string(KORVATH_ARTIFACT_DIR) + "/window_at_login.png",
                              {kSignInBackground, kActiveBadge});
    return seen[0] == 0 && seen[1] > 300;
  })) << "sign-in background " << seen[0] << ", Active badge " << seen[1]
      << " pixels: see " KORVATH_ARTIFACT_DIR "/window_at_login.png";

  client->signal(SIGTERM);  // quits like the tray's Quit
  EXPECT_EQ(client->waitForExit(30s), 0) << client->output();
}

// With a node used before, the client connects by itself through the
// stand-in core, and the tray says so, all without the window showing.
TEST_F(WindowAtLogin, ConnectsThroughTheLastNodeAndTheTraySaysSo) {
  ASSERT_TRUE(saveAutomaticSignIn(home, "JP-东京 01", "GLOBAL"));
  ASSERT_TRUE(placeCore(work));
  startAtLogin();
  std::vector<std::string> titles;
  EXPECT_TRUE(eventually([&] {
    titles = desktop_testing::trayTitles("korvath-vpn");
    return titles == std::vector<std::string>{"Veskaro VPN · Connected: JP-东京 01 · Global"};
  })) << (titles.empty() ? "no tray" : titles.front()) << "\n" << client->output();
  EXPECT_TRUE(client->said("开机启动: 已自动连接 - 节点: JP-东京 01, 模式: GLOBAL")) << client->output();
  EXPECT_TRUE(hiddenWindow()) << "the window was shown at a start at login, or is missing";
  const std::string proxy = readText(home.file(".config/glib-2.0/settings/keyfile"));
  EXPECT_NE(proxy.find("mode='manual'"), std::string::npos) << "the system proxy is on\n" << proxy;

  ASSERT_TRUE(desktop_testing::clickTrayEntry("korvath-vpn", "Quit")) << client->output();
  EXPECT_EQ(client->waitForExit(30s), 0) << client->output();
  EXPECT_NE(readText(home.file(".config/glib-2.0/settings/keyfile")).find("mode='none'"), std::string::npos)
      << "the quit disconnects and clears the system proxy";
}

}  // namespace
