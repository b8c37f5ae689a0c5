#pragma once
// The page's WebSocket at /bridge/ws: each text message {"id", "method",
// "arg"} is one call, run on the worker pool; answers {"id", "result"} go
// back in the order the calls finish, so any number may be in flight.

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <deque>
#include <memory>
#include <string>

#include "client/bridge/server_context.h"

namespace client::bridge {

class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(boost::beast::tcp_stream stream, const ServerContext& context);
  // Completes the handshake of the upgrade request already read and checked.
  void start(HttpRequest upgrade);

 private:
  void readMessage();
  void onRead(boost::beast::error_code error);
  void handleMessage(std::string_view text);
  void queueAnswer(std::string answer, CallsInFlight::Ticket ticket = {});
  void writeNext();

  boost::beast::websocket::stream<boost::beast::tcp_stream> socket_;
  boost::beast::flat_buffer buffer_;
  struct Answer {
    std::string text;
    CallsInFlight::Ticket ticket;  // let go once written
  };
  std::deque<Answer> outbox_;
  const ServerContext& context_;
};

}  // namespace client::bridge
