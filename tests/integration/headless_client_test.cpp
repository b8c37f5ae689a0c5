// The real korvath-client program run headless, driven over HTTP and its
// WebSocket like the page and tools drive it.

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "support/eventually.h"
#include "support/loopback_http_server.h"
#include "support/spawned_process.h"
#include "support/temp_dir.h"
#include "unit/bridge/bridge_client.h"


namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;

std::string readText(const std::string& path) { return base::readFile(path).value_or(""); }

// The test's environment with HOME replaced and the display variables
// removed (or DISPLAY set to `display`). The client reads the system proxy
// at start-up: GSettings go to a keyfile under the temporary HOME, never to
// the settings of whoever runs the tests.
std::vector<std::string> childEnvironment(const std::string& home, const char* display = nullptr) {
  std::vector<std::string> added{"HOME=" + home, "GSETTINGS_BACKEND=keyfile"};
  if (display) added.push_back(std::string("DISPLAY=") + display);
  return testing_support::environmentWith(
      added, {"HOME=", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_CONFIG_HOME=", "GSETTINGS_BACKEND="});
}

// A windowed start's environment: DISPLAY names an X display on which no
// server listens, so the client takes the windowed path, cannot open its
// window and serves on without one.
std::vector<std::string> windowedEnvironment(const std::string& home) {
  std::string display;
  for (int number = 917; number < 1017 && display.empty(); ++number) {
    const std::string socketPath = "/tmp/.X11-unix/X" + std::to_string(number);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path + 1);  // X's abstract socket
    const int probe = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool answers = connect(probe, reinterpret_cast<sockaddr*>(&address),
                                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socketPath.size())) == 0;
    close(probe);
    if (!answers && !std::filesystem::exists(socketPath)) display = ":" + std::to_string(number);
  }
  if (display.empty()) throw std::runtime_error("no free X display number");
  return testing_support::environmentWith(
      {"HOME=" + home, "GSETTINGS_BACKEND=keyfile", "DISPLAY=" + display, "GDK_BACKEND=x11"},
      {"HOME=", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_CONFIG_HOME=", "GSETTINGS_BACKEND=", "GDK_BACKEND="});
}

// korvath-client as a child process with its output in files.
class ClientProcess : public testing_support::SpawnedProcess {
 public:
  ClientProcess(const TempDir& dir, std::vector<std::string> arguments, std::vector<std::string> environment)
      : SpawnedProcess({.arguments = withProgram(std::move(arguments)),
                        .environment = std::move(environment),
                        .outputFile = dir.file("stdout.txt"),
                        .errorFile = dir.file("stderr.txt")}) {}
  std::optional<int> waitForExit(std::chrono::milliseconds limit = 10s) { return SpawnedProcess::waitForExit(limit); }

 private:
  static std::vector<std::string> withProgram(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), KORVATH_CLIENT_PROGRAM);
    return arguments;
  }
};

// The URL the client wrote, once it is there (the file appears whole).
std::string waitForUrlFile(const std::string& path, ClientProcess& client) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::string url = readText(path); !url.empty()) return url;
    if (auto ended = client.waitForExit(0ms)) {
      throw std::runtime_error("the client ended with " + std::to_string(*ended) + ": " + client.output());
    }
    std::this_thread::sleep_for(5ms);
  }
  throw std::runtime_error("no URL file after 10 s: " + client.output());
}

struct PageUrl {
  std::uint16_t port = 0;
  std::string token;
};

PageUrl parsePageUrl(const std::string& text) {
  static const std::regex shape(R"(^http://127\.0\.0\.1:([0-9]+)/#token=([0-9a-f]{64})\n$)");
  std::smatch match;
  if (!std::regex_match(text, match, shape)) throw std::runtime_error("unexpected URL file: " + text);
  return {.port = static_cast<std::uint16_t>(std::stoi(match[1])), .token = match[2]};
}

// A loopback port that was free a moment ago.
std::uint16_t freePort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
  close(probe);
  return ntohs(address.sin_port);
}

TEST(HeadlessClient, ServesThePageAndTheBridgeUntilTerminated) {
  TempDir dir;
  const std::string urlFile = dir.file("run/url");
  ASSERT_EQ(mkdir(dir.file("run").c_str(), 0755), 0);
  ClientProcess client(dir, {"--headless", "--url-file", urlFile}, childEnvironment(dir.path()));
  const std::string urlText = waitForUrlFile(urlFile, client);
  const PageUrl url = parsePageUrl(urlText);

  struct stat info {};
  ASSERT_EQ(stat(urlFile.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto page = bridge_testing::request(url.port, "GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<html"), std::string::npos);
  const std::string policy = page.header("Content-Security-Policy");
  EXPECT_NE(policy.find("; script-src 'self' https://www.google.com/recaptcha/ https://www.gstatic.com/recaptcha/ "
                        "https://www.recaptcha.net/recaptcha/ https://challenges.cloudflare.com; "),
            std::string::npos)
      << policy;
  EXPECT_NE(policy.find("; frame-src https://www.google.com/recaptcha/ https://recaptcha.google.com/recaptcha/ "
                        "https://www.recaptcha.net/recaptcha/ https://challenges.cloudflare.com; frame-ancestors "
                        "'none'"),
            std::string::npos)
      << policy;
  EXPECT_EQ(page.header("X-Frame-Options"), "DENY");

  auto version = bridge_testing::post(url.port, "GetVersion", url.token);
  EXPECT_EQ(version.status, 200);
  EXPECT_EQ(version.json(), "3.0.4");
  EXPECT_EQ(bridge_testing::post(url.port, "GetVersion", std::string(64, 'f')).status, 403);
  EXPECT_EQ(bridge_testing::post(url.port, "NoSuchMethod", url.token).status, 404);

  bridge_testing::BridgeSocket socket(url.port, url.token);
  socket.send(1, "GetPlatform");
  EXPECT_EQ(socket.receive()["result"]["os"], "linux");
  EXPECT_EQ(bridge_testing::BridgeSocket::refusedStatus(url.port, {.token = url.token, .origin = "http://evil.example"}),
            403);

  client.signal(SIGTERM);
  EXPECT_EQ(client.waitForExit(), 0);
  const std::string output = client.output();
  EXPECT_NE(output.find("http://127.0.0.1:" + std::to_string(url.port) + "/"), std::string::npos) << output;
  EXPECT_EQ(output.find(url.token), std::string::npos) << "the token was logged";
  EXPECT_EQ(client.errors().find(url.token), std::string::npos) << "the token was logged";
}

TEST(HeadlessClient, ListensWhereItIsToldAndWritesANewTokenEachStart) {
  TempDir dir;
  const std::uint16_t port = freePort();
  std::string firstToken;
  for (int start = 0; start < 2; ++start) {
    const std::string urlFile = dir.file("url" + std::to_string(start));
    ClientProcess client(dir, {"--headless", "--listen=127.0.0.1:" + std::to_string(port), "--url-file=" + urlFile},
                         childEnvironment(dir.path()));
    const PageUrl url = parsePageUrl(waitForUrlFile(urlFile, client));
    EXPECT_EQ(url.port, port);
    EXPECT_EQ(bridge_testing::post(port, "GetVersion", url.token).status, 200);
    if (start == 0) {
      firstToken = url.token;
    } else {
      EXPECT_NE(url.token, firstToken);
    }
    client.signal(SIGINT);
    EXPECT_EQ(client.waitForExit(), 0);
  }
}

// Programs the client starts (the core) inherit the signal mask of the
// thread that starts them, and any thread may: none may block SIGTERM.
TEST(HeadlessClient, NoThreadBlocksTheTerminationSignals) {
  TempDir dir;
  ClientProcess client(dir, {"--headless", "--url-file", dir.file("url")}, childEnvironment(dir.path()));
  const PageUrl url = parsePageUrl(waitForUrlFile(dir.file("url"), client));
  EXPECT_EQ(bridge_testing::post(url.port, "GetPlatform", url.token).status, 200);  // a worker thread exists now
  const unsigned long long terminationBits = (1ULL << (SIGTERM - 1)) | (1ULL << (SIGINT - 1));
  int threads = 0;
  const std::string process = "/proc/" + std::to_string(client.pid());
  const std::string programName = readText(process + "/comm");
  for (const auto& task : std::filesystem::directory_iterator(process + "/task")) {
    // GLib's threads ("gmain", "gdbus", "pool-...", for the system-proxy
    // settings) block every signal by design, from before they name
    // themselves; signals still reach the client's own threads, which carry
    // the program's name, and children are started with an empty mask.
    if (readText(task.path().string() + "/comm") != programName) continue;
    std::istringstream status(readText(task.path().string() + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (!line.starts_with("SigBlk:")) continue;
      if (line.ends_with("fffffffffffbfeff")) continue;  // all but SIGKILL/SIGSTOP: a GLib thread not yet named
      ++threads;
      EXPECT_EQ(std::stoull(line.substr(7), nullptr, 16) & terminationBits, 0u) << task.path() << " " << line;
    }
  }
  EXPECT_GE(threads, 3) << "main, I/O and worker threads";
  client.signal(SIGTERM);
  EXPECT_EQ(client.waitForExit(), 0);
}

TEST(HeadlessClient, WithoutADisplayRunsHeadlessAndSaysSo) {
  TempDir dir;
  ClientProcess client(dir, {"--url-file", dir.file("url")}, childEnvironment(dir.path()));
  const PageUrl url = parsePageUrl(waitForUrlFile(dir.file("url"), client));
  EXPECT_EQ(bridge_testing::post(url.port, "GetVersion", url.token).status, 200);
  client.signal(SIGTERM);
  EXPECT_EQ(client.waitForExit(), 0);
  EXPECT_NE(client.output().find("没有图形显示"), std::string::npos) << client.output();
}

TEST(HeadlessClient, ReportsAPortItCannotTake) {
  TempDir dir;
  ClientProcess first(dir, {"--headless", "--url-file", dir.file("url")}, childEnvironment(dir.path()));
  const PageUrl url = parsePageUrl(waitForUrlFile(dir.file("url"), first));
  TempDir secondDir;
  ClientProcess second(secondDir, {"--headless", "--listen", "127.0.0.1:" + std::to_string(url.port)},
                       childEnvironment(secondDir.path()));
  EXPECT_EQ(second.waitForExit(), 1);
  EXPECT_NE(second.output().find("无法启动界面服务"), std::string::npos) << second.output();
}

TEST(HeadlessClient, AnswersHelpVersionAndBadOptionsLikeACommandLineProgram) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    const char* inOutput;
    const char* inErrors;
  };
  const Case cases[] = {
      {{"--help"}, 0, "--url-file PATH", ""},
      {{"-h"}, 0, "--headless", ""},
      {{"--version"}, 0, "korvath-client 3.0.4\n", ""},
      {{"--bogus"}, 2, "", "korvath-client: unknown option --bogus"},
      {{"--listen", "0.0.0.0:8080"}, 2, "", "not a loopback address"},
  };
  for (const auto& testCase : cases) {
    TempDir dir;
    ClientProcess client(dir, testCase.arguments, childEnvironment(dir.path()));
    EXPECT_EQ(client.waitForExit(), testCase.exitCode) << testCase.arguments[0];
    EXPECT_NE(client.output().find(testCase.inOutput), std::string::npos) << client.output();
    EXPECT_NE(client.errors().find(testCase.inErrors), std::string::npos) << client.errors();
  }
  TempDir dir;
  ClientProcess version(dir, {"--version"}, childEnvironment(dir.path()));
  EXPECT_EQ(version.waitForExit(), 0);
  EXPECT_EQ(version.output(), "korvath-client 3.0.4\n");
}

TEST(HeadlessClient, QuitFromThePageEndsTheClient) {
  TempDir dir;
  ClientProcess client(dir, {"--headless", "--url-file", dir.file("url")}, childEnvironment(dir.path()));
  const PageUrl url = parsePageUrl(waitForUrlFile(dir.file("url"), client));
  const auto reply = bridge_testing::post(url.port, "Quit", url.token);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "null");
  EXPECT_EQ(client.waitForExit(), 0) << client.output();
}

// A working folder is wherever the user's shell was: a core program and a
// panel list planted there are used by a development run only.
TEST(HeadlessClient, AnInstalledRunIgnoresACoreAndPanelListInItsWorkingFolder) {
  struct Case {
    const char* runMode;  // KORVATH_RUN_MODE, or none
    bool usesTheWorkingFolder;
  };
  for (const Case& c : {Case{nullptr, false}, Case{"dev", true}}) {
    SCOPED_TRACE(c.runMode ? c.runMode : "installed");
    TempDir dir;
    const std::string hostile = dir.file("hostile");
    const std::string plantedCore = hostile + "/extra/mihomo/Linux/mihomo";
    const std::string plantedList = R"({"ossConfigUrls":["http://127.0.0.1:9/planted.json"]})";
    ASSERT_TRUE(base::makeDirectories(hostile + "/extra/mihomo/Linux"));
    ASSERT_TRUE(base::makeDirectories(hostile + "/frontend/public"));
    ASSERT_TRUE(base::writeFileAtomic(plantedCore, "#!/bin/sh\ntouch \"$0.ran\"\n", 0755));
    ASSERT_TRUE(base::writeFileAtomic(hostile + "/frontend/public/api.config.json", plantedList, 0644));
    std::vector<std::string> environment = testing_support::environmentWith(
        {"HOME=" + dir.path(), "GSETTINGS_BACKEND=keyfile"},
        {"HOME=", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_CONFIG_HOME=", "GSETTINGS_BACKEND=", "KORVATH_RUN_MODE=",
         "KORVATH_PAGE_DIR="});
    if (c.runMode) environment.push_back(std::string("KORVATH_RUN_MODE=") + c.runMode);
    testing_support::SpawnedProcess client({.arguments = {KORVATH_CLIENT_PROGRAM, "--headless", "--url-file",
                                                          dir.file("url")},
                                            .environment = environment,
                                            .outputFile = dir.file("stdout.txt"),
                                            .workingDirectory = hostile,
                                            .stopSignal = SIGTERM});
    std::string urlText;
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         urlText.empty() && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(5ms)) {
      urlText = readText(dir.file("url"));
    }
    const PageUrl url = parsePageUrl(urlText);
    const auto servedList = bridge_testing::request(url.port, "GET", "/api.config.json");
    EXPECT_EQ(servedList.status, 200);
    EXPECT_EQ(servedList.body == plantedList, c.usesTheWorkingFolder) << servedList.body;

    client.signal(SIGTERM);
    EXPECT_EQ(client.waitForExit(10s), 0);
    const std::string output = client.output();
    EXPECT_EQ(output.find("[Mihomo] ✅ 找到二进制文件: " + plantedCore) != std::string::npos, c.usesTheWorkingFolder)
        << output;
    EXPECT_EQ(output.find("[APP] ✅ 从文件系统加载 api.config.json: " + hostile) != std::string::npos,
              c.usesTheWorkingFolder)
        << output;
    if (!c.usesTheWorkingFolder) {
      EXPECT_EQ(output.find(hostile), std::string::npos) << "looked into " << hostile;
    }
    EXPECT_FALSE(std::filesystem::exists(plantedCore + ".ran"));
  }
}

// Two clients on one configuration would fight over the core and the
// system proxy: the second start hands over to the first and leaves.
TEST(HeadlessClient, ASecondStartOnTheSameConfigurationLeavesTheFirstRunning) {
  TempDir dir;
  ClientProcess first(dir, {"--headless", "--url-file", dir.file("url")}, childEnvironment(dir.path()));
  const PageUrl url = parsePageUrl(waitForUrlFile(dir.file("url"), first));
  TempDir secondDir;
  ClientProcess second(secondDir, {"--headless", "--url-file", secondDir.file("url")}, childEnvironment(dir.path()));
  EXPECT_EQ(second.waitForExit(), 0);
  EXPECT_NE(second.output().find("客户端已在运行"), std::string::npos) << second.output();
  EXPECT_FALSE(std::filesystem::exists(secondDir.file("url"))) << "the second start served nothing";
  EXPECT_EQ(bridge_testing::post(url.port, "GetVersion", url.token).status, 200);
  first.signal(SIGTERM);
  EXPECT_EQ(first.waitForExit(), 0);
}

// The page's local storage belongs to its origin: a windowed start asks for
// the port of the last one, and takes another when that one is busy.
TEST(WindowedClient, KeepsItsPagePortFromStartToStartAndMovesWhenItIsTaken) {
  TempDir dir;
  const std::string portFile = dir.file(".korvath-vpn/page-port");
  const auto start = [&](const std::string& name) {
    ClientProcess client(dir, {"--url-file", dir.file(name)}, windowedEnvironment(dir.path()));
    const PageUrl url = parsePageUrl(waitForUrlFile(dir.file(name), client));
    EXPECT_EQ(bridge_testing::post(url.port, "GetVersion", url.token).status, 200);
    client.signal(SIGTERM);
    EXPECT_EQ(client.waitForExit(), 0);
    EXPECT_NE(client.output().find("无法打开窗口"), std::string::npos) << "the windowed run: " << client.output();
    return std::pair{url.port, client.output()};
  };

  const auto [first, firstOutput] = start("url1");
  EXPECT_EQ(readText(portFile), std::to_string(first) + "\n");
  const auto [second, secondOutput] = start("url2");
  EXPECT_EQ(second, first);

  // Something else holds the port now.
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);  // past the last start's TIME_WAIT
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(first);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  ASSERT_EQ(listen(holder, 1), 0);
  const auto [third, thirdOutput] = start("url3");
  close(holder);
  EXPECT_NE(third, first);
  EXPECT_NE(thirdOutput.find("上次的界面端口 " + std::to_string(first) + " 已被占用"), std::string::npos) << thirdOutput;
  EXPECT_EQ(readText(portFile), std::to_string(third) + "\n");
}

TEST(HeadlessClient, RemembersNoPagePort) {
  TempDir dir;
  ClientProcess client(dir, {"--headless", "--url-file", dir.file("url")}, childEnvironment(dir.path()));
  parsePageUrl(waitForUrlFile(dir.file("url"), client));
  client.signal(SIGTERM);
  EXPECT_EQ(client.waitForExit(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.file(".korvath-vpn")));
  EXPECT_FALSE(std::filesystem::exists(dir.file(".korvath-vpn/page-port")));
}

// The start-up's rule-set download goes through the proxy the environment
// names; here one that takes the connection and never answers, so the
// download is still waiting when the client is told to quit, with calls of
// the page in flight, one of them forwarded to the same silent server. The
// client ends at once (not after the forwarder's 30 s time-out) and cleanly:
// every thread it started is stopped and joined before what it uses goes (a
// sanitizer build reports any use after the end).
TEST(HeadlessClient, QuitsAtOnceAndCleanlyWhileCallsWaitOnASilentServer) {
  struct Case {
    const char* name;
    bool quitFromThePage;  // else SIGTERM
  };
  for (const Case& c : {Case{"signal", false}, Case{"page", true}}) {
    SCOPED_TRACE(c.name);
    testing_support::SilentServer silentProxy;
    TempDir dir;
    auto environment = childEnvironment(dir.path());
    for (const char* variable : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"}) {
      environment.push_back(std::string(variable) + "=" + silentProxy.url(""));
    }
    environment.push_back("NO_PROXY=");
    environment.push_back("no_proxy=");
    ClientProcess client(dir, {"--headless", "--url-file", dir.file("url")}, environment);
    const PageUrl url = parsePageUrl(waitForUrlFile(dir.file("url"), client));
    ASSERT_TRUE(testing_support::eventually([&] { return silentProxy.acceptedConnections() > 0; }))
        << "the download never reached the silent server: " << client.output();

    bridge_testing::BridgeSocket socket(url.port, url.token);
    const char* const calls[] = {"GetStatus", "GetUserConfig", "GetPlatform", "GetTUNConfig", "GetVersion"};
    int id = 0;
    for (int round = 0; round < 4; ++round) {
      for (const char* method : calls) socket.send(++id, method);
    }
    // And a request the page forwards to a panel that never answers.
    const int connectionsBefore = silentProxy.acceptedConnections();
    socket.send(++id, "HTTPProxy", {{"url", silentProxy.url("/api/v1/user/info")}});
    ASSERT_TRUE(testing_support::eventually([&] { return silentProxy.acceptedConnections() > connectionsBefore; }))
        << "the forwarded request never reached the silent server";
    if (c.quitFromThePage) {
      socket.send(++id, "Quit");
    } else {
      client.signal(SIGTERM);
    }
    EXPECT_EQ(client.waitForExit(), 0) << client.output();
    const std::string output = client.output();
    EXPECT_NE(output.find("[Mihomo Rules] 📥 下载规则集"), std::string::npos) << output;
    EXPECT_EQ(output.find("[APP] ✅ Mihomo 规则集下载完成"), std::string::npos) << output;
    const std::string errors = client.errors();
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
  }
}

}  // namespace
