#include "service/request_reader.h"

#include "base/json_object_end.h"
#include "platform/local_socket.h"

namespace service {

base::Result<Request> readRequest(int connection, const RequestLimits& limits) {
  Request request;
  base::JsonObjectEnd objectEnd;
  char buffer[4096];
  for (;;) {
    auto received = platform::receiveWithin(connection, buffer, sizeof(buffer), limits.idleLimit);
    if (!received) return std::unexpected(received.error());
    if (*received == 0) return request;
    std::string_view piece(buffer, *received);
    auto state = objectEnd.feed(piece);
    if (state == base::JsonObjectEnd::State::NotAnObject) {
      request.end = RequestEnd::NotJson;
      return request;
    }
    if (request.text.size() + piece.size() > limits.maxBytes) {
      request.end = RequestEnd::TooLarge;
      return request;
    }
    request.text.append(piece);
    if (state == base::JsonObjectEnd::State::Complete) {
      request.text.resize(objectEnd.length());  // one request per connection: the rest is not ours
      return request;
    }
  }
}

}  // namespace service
