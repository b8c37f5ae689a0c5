// Soak: connect/disconnect cycles and many calls through the bridge, with
// the process's resident memory, open descriptors, threads and child
// processes sampled as it goes, so a leak shows as a figure that climbs.
//
// usage: soak_bench --core PATH [--cycles 500] [--calls 100000]
//
// One App with its real bindings behind one bridge server, the stand-in
// core as its core, the system proxy through the real GSettings code on a
// keyfile in a temporary folder. The bench is the page: a cycle is Connect,
// GetStatus, Disconnect, GetStatus on its WebSocket. The calls follow while
// connected: GetStatus, every other one over a kept-alive HTTP POST instead
// of the WebSocket, and both connections replaced by new ones every 1,000
// calls, so sessions come and go as well. Figures are taken after the first
// hundred cycles (and calls) and every so often until the end; the exit
// status is 3 when descriptors, threads or child processes grew from the
// first hundred to the end.
//
// It starts the stand-in core on the fixed ports: run it alone, as
//   flock /tmp/core-ports.lock build/bench/soak_bench --core build/tests/fixtures/core/mihomo

#include <dirent.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/log.h"
#include "client/app.h"
#include "client/bridge/app_bindings.h"
#include "client/bridge/server.h"
#include "mihomo/manager.h"
#include "platform/memory.h"
#include "rules/downloader.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "soak_bench: %s\n", message.c_str());
  std::exit(1);
}

// What a leak would raise, read from /proc for this process.
struct Figures {
  long rssKb = 0;
  int descriptors = 0;
  int threads = 0;
  int children = 0;  // live or not yet reaped
};

long statusField(const std::string& status, const std::string& field) {
  std::size_t at = status.find("\n" + field + ":");
  return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + field.size() + 2, nullptr, 10);
}

int entriesIn(const char* folder) {
  int count = 0;
  if (DIR* directory = ::opendir(folder)) {
    while (const dirent* entry = ::readdir(directory)) count += entry->d_name[0] != '.';
    ::closedir(directory);
  }
  return count;
}

int childProcesses() {
  const std::string self = std::to_string(::getpid());
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("PPid:")) {
        count += line.substr(line.find_first_not_of(" \t", 5)) == self;
        break;
      }
    }
  }
  return count;
}

Figures sample() {
  std::ifstream file("/proc/self/status");
  std::string status((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  status.insert(0, "\n");
  // The listing's own descriptor is open while it counts.
  return {.rssKb = statusField(status, "VmRSS"),
          .descriptors = entriesIn("/proc/self/fd") - 1,
          .threads = static_cast<int>(statusField(status, "Threads")),
          .children = childProcesses()};
}

void printFigures(const char* phase, int done, const Figures& figures, double seconds) {
  std::printf("%-7s %7d %9ld %6d %8d %9d %9.1f\n", phase, done, figures.rssKb, figures.descriptors, figures.threads,
              figures.children, seconds);
  std::fflush(stdout);
}

// One App behind one bridge server, with the stand-in core.
struct ClientUnderTest {
  ClientUnderTest(const std::string& scratch, const std::string& core)
      : app(config::AppConfig{.AppName = "Korvath VPN", .Version = "3.0.4"}, scratch + "/app"),
        server(methods, client::bridge::PageBundle({})) {
    app.setCoreManager(mihomo::NewManager(core, app.configDir()));
    app.setRulesDownloader(std::make_shared<rules::Downloader>(rules::NewDownloader(app.configDir())));
    client::bridge::registerAppMethods(methods, app);
    if (auto started = server.start(); !started) die("the bridge did not start: " + started.error().message());
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }
  tcp::endpoint endpoint() const { return {boost::asio::ip::make_address("127.0.0.1"), server.port()}; }

  client::App app;
  client::bridge::MethodRegistry methods;
  client::bridge::Server server;
};

// The page's way: calls and answers as JSON messages on one WebSocket.
class PageSocket {
 public:
  PageSocket(boost::asio::io_context& io, const ClientUnderTest& client) : socket_(io) {
    socket_.next_layer().connect(client.endpoint());
    const std::string protocol = "korvath-bridge, bridge-token." + client.server.token();
    const std::string origin = client.server.origin();
    socket_.set_option(websocket::stream_base::decorator([protocol, origin](websocket::request_type& request) {
      request.set(http::field::origin, origin);
      request.set(http::field::sec_websocket_protocol, protocol);
    }));
    socket_.handshake(client.host(), "/bridge/ws");
    socket_.text(true);
  }
  ~PageSocket() {
    beast::error_code ignored;
    socket_.close(websocket::close_code::normal, ignored);
  }

  nlohmann::json call(const std::string& method, const nlohmann::json& argument = nullptr) {
    nlohmann::json message = {{"id", ++lastId_}, {"method", method}};
    if (!argument.is_null()) message["arg"] = argument;
    socket_.write(boost::asio::buffer(message.dump()));
    beast::flat_buffer buffer;
    socket_.read(buffer);
    auto answer = nlohmann::json::parse(beast::buffers_to_string(buffer.data()));
    if (answer.value("id", 0) != lastId_ || !answer.contains("result")) die(method + " answered " + answer.dump());
    return answer["result"];
  }

 private:
  websocket::stream<tcp::socket> socket_;
  int lastId_ = 0;
};

// The tools' way: POST /bridge/main/App/<method> on a kept-alive connection.
class ToolConnection {
 public:
  ToolConnection(boost::asio::io_context& io, const ClientUnderTest& client)
      : socket_(io), host_(client.host()), token_(client.server.token()) {
    socket_.connect(client.endpoint());
  }

  nlohmann::json call(const std::string& method) {
    http::request<http::string_body> request(http::verb::post, "/bridge/main/App/" + method, 11);
    request.set(http::field::host, host_);
    request.set("X-Bridge-Token", token_);
    request.keep_alive(true);
    request.prepare_payload();
    http::write(socket_, request);
    http::response<http::string_body> response;
    http::read(socket_, buffer_, response);
    if (response.result() != http::status::ok) die(method + " over HTTP: " + std::to_string(response.result_int()));
    return nlohmann::json::parse(response.body());
  }

 private:
  tcp::socket socket_;
  beast::flat_buffer buffer_;
  std::string host_, token_;
};

// A subscription of one node on loopback, as the page hands it over.
nlohmann::json subscription() {
  return {{"proxies", {{{"name", "Local 01"}, {"type", "ss"}, {"server", "127.0.0.1"}, {"port", 9},
                        {"cipher", "aes-128-gcm"}, {"password", "x"}}}},
          {"proxy-groups", {{{"name", "Proxy"}, {"type", "select"}, {"proxies", {"Local 01"}}}}},
          {"rules", {"MATCH,Proxy"}}};
}

void expectConnected(const nlohmann::json& status, bool connected, int cycle) {
  if (status.value("connected", !connected) != connected) {
    die(fmt::format("cycle {}: GetStatus says {}", cycle, status.dump()));
  }
}

struct Options {
  std::string core;
  int cycles = 500;
  int calls = 100000;
};

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) die("usage: soak_bench --core PATH [--cycles N] [--calls N]");
    if (arg == "--core") {
      options.core = argv[++i];
    } else if (arg == "--cycles") {
      options.cycles = std::atoi(argv[++i]);
    } else if (arg == "--calls") {
      options.calls = std::atoi(argv[++i]);
    } else {
      die("unknown option " + arg);
    }
  }
  if (options.core.empty() || options.cycles < 100 || options.calls < 100) {
    die("usage: soak_bench --core PATH [--cycles N>=100] [--calls N>=100]");
  }
  return options;
}

std::string temporaryDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/soak-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) die("cannot create a temporary directory");
  return pattern;
}

bool atSamplePoint(int done, int total, int every) { return done == 100 || done % every == 0 || done == total; }

struct Growth {
  Figures first, last;
  bool grew() const {
    return last.descriptors > first.descriptors || last.threads > first.threads || last.children > first.children;
  }
};

Growth runCycles(ClientUnderTest& client, boost::asio::io_context& io, int cycles, Clock::time_point start) {
  Growth growth;
  PageSocket page(io, client);
  const nlohmann::json request = {{"node_tag", "Local 01"}, {"mode", "rule"}, {"clash_config", subscription()}};
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    auto connected = page.call("Connect", request);
    if (!connected.value("success", false)) die(fmt::format("cycle {}: Connect: {}", cycle, connected.dump()));
    expectConnected(page.call("GetStatus"), true, cycle);
    auto disconnected = page.call("Disconnect");
    if (!disconnected.value("success", false)) die(fmt::format("cycle {}: Disconnect: {}", cycle, disconnected.dump()));
    expectConnected(page.call("GetStatus"), false, cycle);
    if (atSamplePoint(cycle, cycles, 100)) {
      Figures now = sample();
      if (cycle == 100) growth.first = now;
      growth.last = now;
      printFigures("cycles", cycle, now, std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  return growth;
}

Growth runCalls(ClientUnderTest& client, boost::asio::io_context& io, int calls, Clock::time_point start) {
  Growth growth;
  std::optional<PageSocket> page;
  std::optional<ToolConnection> tool;
  for (int call = 1; call <= calls; ++call) {
    if (call % 1000 == 1) {
      page.reset();
      tool.reset();
      page.emplace(io, client);
      tool.emplace(io, client);
    }
    const nlohmann::json status = call % 2 ? page->call("GetStatus") : tool->call("GetStatus");
    expectConnected(status, true, call);
    if (atSamplePoint(call, calls, 10000)) {
      Figures now = sample();
      if (call == 100) growth.first = now;
      growth.last = now;
      printFigures("calls", call, now, std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  return growth;
}

void printGrowth(const char* phase, const Growth& growth) {
  std::printf("%s, first hundred to end: RSS %+ld kB (%+.1f%%), descriptors %+d, threads %+d, children %+d\n", phase,
              growth.last.rssKb - growth.first.rssKb,
              100.0 * static_cast<double>(growth.last.rssKb - growth.first.rssKb) /
                  static_cast<double>(growth.first.rssKb),
              growth.last.descriptors - growth.first.descriptors, growth.last.threads - growth.first.threads,
              growth.last.children - growth.first.children);
}

}  // namespace

int main(int argc, char** argv) {
  platform::keepFreedMemoryForReuse();
  const Options options = parseOptions(argc, argv);
  const std::string scratch = temporaryDirectory();
  ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
  ::setenv("XDG_CONFIG_HOME", (scratch + "/xdg").c_str(), 1);
  ::unsetenv("XDG_CURRENT_DESKTOP");
  base::setLogSink([](std::string_view) {});

  Growth cycles, calls;
  {
    ClientUnderTest client(scratch, options.core);
    boost::asio::io_context io;
    const auto start = Clock::now();
    std::printf("%-7s %7s %9s %6s %8s %9s %9s\n", "phase", "done", "RSS kB", "fds", "threads", "children", "seconds");
    printFigures("start", 0, sample(), 0);
    cycles = runCycles(client, io, options.cycles, start);
    {
      PageSocket page(io, client);
      const nlohmann::json request = {{"node_tag", "Local 01"}, {"mode", "rule"}, {"clash_config", subscription()}};
      if (!page.call("Connect", request).value("success", false)) die("Connect before the calls failed");
    }
    calls = runCalls(client, io, options.calls, start);
    client.app.Disconnect();
    printFigures("end", 0, sample(), std::chrono::duration<double>(Clock::now() - start).count());
  }
  printGrowth("cycles", cycles);
  printGrowth("calls", calls);
  std::filesystem::remove_all(scratch);
  return cycles.grew() || calls.grew() ? 3 : 0;
}
