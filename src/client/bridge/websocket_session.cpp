#include "client/bridge/websocket_session.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include "client/bridge/call_dispatch.h"
#include "client/bridge/http_answers.h"
#include "client/bridge/request_checks.h"

namespace client::bridge {
namespace beast = boost::beast;
namespace websocket = beast::websocket;

namespace {

std::string errorAnswer(const nlohmann::json& id, int status, std::string_view message) {
  return jsonText({{"id", id}, {"error", {{"status", status}, {"message", message}}}});
}

}  // namespace

WebSocketSession::WebSocketSession(beast::tcp_stream stream, const ServerContext& context)
    : socket_(std::move(stream)), context_(context) {}

void WebSocketSession::start(HttpRequest upgrade) {
  socket_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  socket_.read_message_max(context_.maxBodyBytes);
  socket_.set_option(websocket::stream_base::decorator([this](websocket::response_type& response) {
    response.set(beast::http::field::sec_websocket_protocol, kBridgeSubprotocol);
    response.set(beast::http::field::server, "korvath-bridge");
    addSecurityHeaders(response, context_);
  }));
  socket_.async_accept(upgrade, [self = shared_from_this()](beast::error_code error) {
    if (!error) self->readMessage();
  });
}

void WebSocketSession::readMessage() {
  socket_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
    self->onRead(error);
  });
}

void WebSocketSession::onRead(beast::error_code error) {
  if (error) return;  // closed by the page, or broken: pending answers are dropped with the session
  std::string text = beast::buffers_to_string(buffer_.data());
  buffer_.consume(buffer_.size());
  handleMessage(text);
  readMessage();
}

void WebSocketSession::handleMessage(std::string_view text) {
  auto message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) {
    return queueAnswer(errorAnswer(nullptr, 400, "a call is a JSON object {\"id\", \"method\", \"arg\"}"));
  }
  nlohmann::json id = message.contains("id") ? message["id"] : nlohmann::json();
  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) {
    return queueAnswer(errorAnswer(id, 400, "the call names no method"));
  }
  const std::string name = method->get<std::string>();
  const Handler* handler = context_.methods.find(name);
  if (!handler) return queueAnswer(errorAnswer(id, 404, "unknown method"));
  nlohmann::json argument = message.contains("arg") ? std::move(message["arg"]) : nlohmann::json();
  context_.workers.submit([self = shared_from_this(), handler, name, id = std::move(id),
                           argument = std::move(argument), ticket = context_.calls.take()]() mutable {
    std::string answer = jsonText({{"id", std::move(id)}, {"result", runHandler(*handler, name, argument)}});
    auto executor = self->socket_.get_executor();
    boost::asio::post(executor,
                      [self = std::move(self), answer = std::move(answer), ticket = std::move(ticket)]() mutable {
                        self->queueAnswer(std::move(answer), std::move(ticket));
                      });
  });
}

// One write at a time is all a WebSocket stream allows; the rest wait here.
void WebSocketSession::queueAnswer(std::string answer, CallsInFlight::Ticket ticket) {
  outbox_.push_back({std::move(answer), std::move(ticket)});
  if (outbox_.size() == 1) writeNext();
}

void WebSocketSession::writeNext() {
  socket_.text(true);
  socket_.async_write(boost::asio::buffer(outbox_.front().text), [self = shared_from_this()](beast::error_code error,
                                                                                              std::size_t) {
    if (error) return self->outbox_.clear();  // the page has gone: these answers never will
    self->outbox_.pop_front();
    if (!self->outbox_.empty()) self->writeNext();
  });
}

}  // namespace client::bridge
