#pragma once
// One HTTP connection of the bridge server: reads requests one after the
// other, checks where they come from, serves the page's files, runs POSTed
// calls on the worker pool, and hands WebSocket upgrades over.

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>

#include <memory>
#include <optional>

#include "client/bridge/server_context.h"

namespace client::bridge {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(boost::asio::ip::tcp::socket socket, const ServerContext& context);
  void start();

 private:
  void readRequest();
  void onRead(boost::beast::error_code error);
  void route(HttpRequest request);
  void serveCall(HttpRequest request, std::string_view method);
  void upgradeToWebSocket(HttpRequest request);
  void send(HttpResponse response, CallsInFlight::Ticket ticket = {});
  void onWritten(boost::beast::error_code error, bool closeAfter);
  void close();

  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  std::optional<HttpResponse> response_;
  CallsInFlight::Ticket answerTicket_;  // of the call whose answer is being written
  const ServerContext& context_;
};

}  // namespace client::bridge
