#include "unit/bridge/bridge_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <cctype>
#include <chrono>
#include <stdexcept>

namespace bridge_testing {
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

namespace {

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string authority(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

tcp::endpoint loopback(std::uint16_t port) { return {boost::asio::ip::make_address("127.0.0.1"), port}; }

// Runs the asynchronous operation started by `start` to its end, so that the
// stream's expiry bounds it (synchronous calls ignore it and could hang a
// test for good); throws its error.
template <class Start>
void complete(boost::asio::io_context& io, Start start) {
  beast::error_code error;
  start([&error](beast::error_code result, auto&&...) { error = result; });
  io.restart();
  io.run();
  if (error) throw beast::system_error(error);
}

}  // namespace

std::string HttpReply::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (sameIgnoringCase(key, name)) return value;
  }
  return {};
}

HttpReply request(std::uint16_t port, const std::string& method, const std::string& target, Headers headers,
                  const std::string& body) {
  boost::asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(std::chrono::seconds(30));
  complete(io, [&](auto done) { stream.async_connect(loopback(port), done); });
  http::request<http::string_body> outgoing(http::string_to_verb(method), target, 11);
  if (outgoing.method() == http::verb::unknown) outgoing.method_string(method);
  bool hostGiven = false;
  for (const auto& [name, value] : headers) {
    if (sameIgnoringCase(name, "Host")) hostGiven = true;
    if (!value.empty()) outgoing.set(name, value);
  }
  if (!hostGiven) outgoing.set(http::field::host, authority(port));
  outgoing.body() = body;
  if (!body.empty() || method == "POST") outgoing.prepare_payload();
  complete(io, [&](auto done) { http::async_write(stream, outgoing, done); });
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64u << 20);
  parser.skip(method == "HEAD");
  complete(io, [&](auto done) { http::async_read(stream, buffer, parser, done); });
  const auto& incoming = parser.get();
  HttpReply reply{.status = static_cast<int>(incoming.result_int()), .body = incoming.body()};
  for (const auto& field : incoming) reply.headers.emplace_back(field.name_string(), field.value());
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  return reply;
}

HttpReply post(std::uint16_t port, const std::string& method, const std::string& token, const std::string& body) {
  return request(port, "POST", "/bridge/main/App/" + method, {{"X-Bridge-Token", token}}, body);
}

struct BridgeSocket::Impl {
  boost::asio::io_context io;
  websocket::stream<beast::tcp_stream> socket{io};
  beast::flat_buffer buffer;
  std::string protocol;

  // The handshake's answer; `error` set when the server refused.
  websocket::response_type handshake(std::uint16_t port, const UpgradeOptions& options, beast::error_code& error) {
    beast::get_lowest_layer(socket).expires_after(std::chrono::seconds(30));
    beast::get_lowest_layer(socket).connect(loopback(port));
    const std::string origin = options.origin.value_or("http://" + authority(port));
    std::string protocols = "korvath-bridge";
    if (options.token) protocols += ", bridge-token." + *options.token;
    socket.set_option(websocket::stream_base::decorator([origin, protocols](websocket::request_type& request) {
      if (!origin.empty()) request.set(http::field::origin, origin);
      request.set(http::field::sec_websocket_protocol, protocols);
    }));
    // The asynchronous handshake, unlike the synchronous one, hands over the
    // answer of a refused upgrade.
    websocket::response_type response;
    socket.async_handshake(response, options.host.value_or(authority(port)), "/bridge/ws",
                           [&error](beast::error_code result) { error = result; });
    io.restart();
    io.run();
    beast::get_lowest_layer(socket).expires_never();
    return response;
  }
};

BridgeSocket::BridgeSocket(std::uint16_t port, const std::string& token)
    : BridgeSocket(port, UpgradeOptions{.token = token}) {}

BridgeSocket::BridgeSocket(std::uint16_t port, const UpgradeOptions& options) : impl_(std::make_unique<Impl>()) {
  beast::error_code error;
  auto response = impl_->handshake(port, options, error);
  if (error) {
    throw std::runtime_error("upgrade refused with " + std::to_string(response.result_int()) + ": " + error.message());
  }
  impl_->protocol = std::string(response[http::field::sec_websocket_protocol]);
}

BridgeSocket::~BridgeSocket() {
  beast::error_code ignored;
  impl_->socket.close(websocket::close_code::normal, ignored);
}

int BridgeSocket::refusedStatus(std::uint16_t port, const UpgradeOptions& options) {
  Impl impl;
  beast::error_code error;
  auto response = impl.handshake(port, options, error);
  return error ? static_cast<int>(response.result_int()) : 101;
}

void BridgeSocket::send(const nlohmann::json& id, const std::string& method, const nlohmann::json& arg) {
  nlohmann::json call = {{"id", id}, {"method", method}};
  if (!arg.is_null()) call["arg"] = arg;
  sendText(call.dump());
}

void BridgeSocket::sendText(const std::string& text) {
  impl_->socket.text(true);
  impl_->socket.write(boost::asio::buffer(text));
}

nlohmann::json BridgeSocket::receive() {
  beast::get_lowest_layer(impl_->socket).expires_after(std::chrono::seconds(30));
  impl_->buffer.clear();
  complete(impl_->io, [&](auto done) { impl_->socket.async_read(impl_->buffer, done); });
  beast::get_lowest_layer(impl_->socket).expires_never();
  return nlohmann::json::parse(beast::buffers_to_string(impl_->buffer.data()));
}

const std::string& BridgeSocket::selectedProtocol() const { return impl_->protocol; }

}  // namespace bridge_testing
