// Round trip of one bound method through the bridge on loopback: the page's
// way (one WebSocket, a call and its answer) and the tools' way (HTTP POST on
// a kept-alive connection). GetPlatform is used because it does no work of
// its own, so the figure is the bridge's cost.
//
//   build-*/bench/bridge_bench --benchmark_repetitions=20 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <memory>
#include <stdexcept>
#include <string>

#include "base/log.h"
#include "client/app.h"
#include "client/bridge/app_bindings.h"
#include "client/bridge/server.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

// One client application behind one bridge server for the whole run.
struct BridgeUnderTest {
  BridgeUnderTest()
      : app(config::AppConfig{.AppName = "Korvath VPN", .Version = "3.0.4"}, "/nonexistent/.korvath-vpn"),
        server(methods, client::bridge::PageBundle({})) {
    client::bridge::registerAppMethods(methods, app);
    if (!server.start()) throw std::runtime_error("the bridge did not start");
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }
  tcp::endpoint endpoint() const { return {boost::asio::ip::make_address("127.0.0.1"), server.port()}; }

  client::App app;
  client::bridge::MethodRegistry methods;
  client::bridge::Server server;
};

BridgeUnderTest& bridge() {
  static BridgeUnderTest instance;
  return instance;
}

void BM_WebSocketRoundTrip(benchmark::State& state) {
  auto& under = bridge();
  boost::asio::io_context io;
  websocket::stream<tcp::socket> socket(io);
  socket.next_layer().connect(under.endpoint());
  const std::string token = under.server.token();
  const std::string origin = under.server.origin();
  socket.set_option(websocket::stream_base::decorator([&](websocket::request_type& request) {
    request.set(http::field::origin, origin);
    request.set(http::field::sec_websocket_protocol, "korvath-bridge, bridge-token." + token);
  }));
  socket.handshake(under.host(), "/bridge/ws");
  socket.text(true);
  beast::flat_buffer buffer;
  const std::string call = R"({"id":1,"method":"GetPlatform"})";
  for (auto _ : state) {
    socket.write(boost::asio::buffer(call));
    buffer.clear();
    socket.read(buffer);
    benchmark::DoNotOptimize(buffer.size());
  }
  socket.close(websocket::close_code::normal);
}
BENCHMARK(BM_WebSocketRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_HttpPostRoundTrip(benchmark::State& state) {
  auto& under = bridge();
  boost::asio::io_context io;
  tcp::socket socket(io);
  socket.connect(under.endpoint());
  http::request<http::string_body> request(http::verb::post, "/bridge/main/App/GetPlatform", 11);
  request.set(http::field::host, under.host());
  request.set("X-Bridge-Token", under.server.token());
  request.keep_alive(true);
  request.prepare_payload();
  beast::flat_buffer buffer;
  for (auto _ : state) {
    http::write(socket, request);
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    if (response.result() != http::status::ok) state.SkipWithError("the call was refused");
    benchmark::DoNotOptimize(response.body().size());
  }
}
BENCHMARK(BM_HttpPostRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  base::setLogSink([](std::string_view) {});
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
