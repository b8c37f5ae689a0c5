#include "client/bridge/http_session.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <chrono>

#include "client/bridge/call_dispatch.h"
#include "client/bridge/http_answers.h"
#include "client/bridge/request_checks.h"
#include "client/bridge/websocket_session.h"

namespace client::bridge {
namespace beast = boost::beast;
namespace http = beast::http;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kCallPrefix = "/bridge/main/App/";
constexpr std::string_view kWebSocketPath = "/bridge/ws";
constexpr auto kIdleLimit = 60s;
constexpr auto kWriteLimit = 30s;

std::optional<std::string_view> headerOf(const HttpRequest& request, http::field field) {
  auto found = request.find(field);
  if (found == request.end()) return std::nullopt;
  return std::string_view(found->value().data(), found->value().size());
}

RequestSource sourceOf(const HttpRequest& request) {
  return {.host = headerOf(request, http::field::host),
          .origin = headerOf(request, http::field::origin),
          .referer = headerOf(request, http::field::referer)};
}

bool carriesToken(const HttpRequest& request, const BridgeToken& token) {
  auto offered = request.find("X-Bridge-Token");
  return offered != request.end() && token.matches({offered->value().data(), offered->value().size()});
}

}  // namespace

HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, const ServerContext& context)
    : stream_(std::move(socket)), context_(context) {}

void HttpSession::start() {
  boost::asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readRequest(); });
}

void HttpSession::readRequest() {
  parser_.emplace();
  parser_->body_limit(context_.maxBodyBytes);
  stream_.expires_after(kIdleLimit);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code error, std::size_t) { self->onRead(error); });
}

void HttpSession::onRead(beast::error_code error) {
  if (error == http::error::body_limit) {
    HttpRequest head;
    head.base() = parser_->get().base();
    head.keep_alive(false);
    return send(errorAnswer(head, context_, http::status::payload_too_large, "body too large"));
  }
  if (error) return close();
  route(parser_->release());
}

void HttpSession::route(HttpRequest request) {
  if (!comesFromOwnPage(sourceOf(request), context_.authority, context_.origin)) {
    return send(errorAnswer(request, context_, http::status::forbidden, "forbidden"));
  }
  const std::string_view path = pathOf(request.target());
  if (path == kWebSocketPath) {
    if (beast::websocket::is_upgrade(request)) return upgradeToWebSocket(std::move(request));
    return send(errorAnswer(request, context_, http::status::upgrade_required, "expected a WebSocket upgrade"));
  }
  if (path.starts_with(kCallPrefix)) {
    if (request.method() != http::verb::post) {
      return send(errorAnswer(request, context_, http::status::method_not_allowed, "method not allowed"));
    }
    if (!carriesToken(request, context_.token)) {
      return send(errorAnswer(request, context_, http::status::forbidden, "forbidden"));
    }
    return serveCall(std::move(request), path.substr(kCallPrefix.size()));
  }
  if (path.starts_with("/bridge/")) return send(errorAnswer(request, context_, http::status::not_found, "not found"));
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    return send(errorAnswer(request, context_, http::status::method_not_allowed, "method not allowed"));
  }
  auto asset = context_.page.find(path);
  if (!asset) return send(errorAnswer(request, context_, http::status::not_found, "not found"));
  send(assetAnswer(request, context_, *asset));
}

void HttpSession::serveCall(HttpRequest request, std::string_view method) {
  const Handler* handler = context_.methods.find(method);
  if (!handler) return send(errorAnswer(request, context_, http::status::not_found, "unknown method"));
  auto argument = argumentFromBody(request.body());
  if (!argument) return send(errorAnswer(request, context_, http::status::bad_request, argument.error().message()));
  request.body() = std::string();  // only the head is needed for the answer
  context_.workers.submit([self = shared_from_this(), handler, name = std::string(method),
                           argument = std::move(*argument), request = std::move(request),
                           ticket = context_.calls.take()]() mutable {
    std::string body = jsonText(runHandler(*handler, name, argument));
    auto executor = self->stream_.get_executor();
    boost::asio::post(executor, [self = std::move(self), request = std::move(request), body = std::move(body),
                                 ticket = std::move(ticket)]() mutable {
      self->send(jsonAnswer(request, self->context_, std::move(body)), std::move(ticket));
    });
  });
}

void HttpSession::upgradeToWebSocket(HttpRequest request) {
  auto offered = request.find(http::field::sec_websocket_protocol);
  const auto token = offered == request.end()
                         ? std::nullopt
                         : tokenFromSubprotocols({offered->value().data(), offered->value().size()});
  if (!token || !context_.token.matches(*token)) {
    request.keep_alive(false);
    return send(errorAnswer(request, context_, http::status::forbidden, "forbidden"));
  }
  stream_.expires_never();
  std::make_shared<WebSocketSession>(std::move(stream_), context_)->start(std::move(request));
}

void HttpSession::send(HttpResponse response, CallsInFlight::Ticket ticket) {
  const bool closeAfter = response.need_eof();
  response_ = std::move(response);
  answerTicket_ = std::move(ticket);
  stream_.expires_after(kWriteLimit);
  http::async_write(stream_, *response_, [self = shared_from_this(), closeAfter](beast::error_code error, std::size_t) {
    self->onWritten(error, closeAfter);
  });
}

void HttpSession::onWritten(beast::error_code error, bool closeAfter) {
  response_.reset();
  answerTicket_ = {};
  if (error || closeAfter) return close();
  readRequest();
}

void HttpSession::close() {
  beast::error_code ignored;
  stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
}

}  // namespace client::bridge
