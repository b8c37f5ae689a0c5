// plover-service's command connection: a request read from a real socket
// as the service reads it, then decoded into a command; every reply built
// from the request's texts is valid JSON.

#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "service/command_handler.h"
#include "service/request_reader.h"

namespace {

// Bigger inputs would not fit the socket's buffer before the read starts.
constexpr std::size_t kMaxInput = 64 * 1024;
// Small, so that the "too large" path is reached too.
constexpr std::size_t kMaxRequest = 16 * 1024;

bool isJsonObject(const std::string& reply) {
  auto parsed = nlohmann::json::parse(reply, nullptr, false);
  return !parsed.is_discarded() && parsed.is_object();
}

void checkReplies(const service::PipeCommand& command) {
  FUZZ_CHECK(isJsonObject(service::statusReply(command.Cmd, command.ConfigData)), "a status reply is JSON");
  FUZZ_CHECK(isJsonObject(service::errorReply(command.SingboxPath + command.ConfigPath)), "an error reply is JSON");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return 0;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return 0;
  int buffer = 4 * kMaxInput;
  ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
  ::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof(buffer));
  std::size_t sent = 0;
  while (sent < size) {
    ssize_t written = ::send(ends[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (written <= 0) break;
    sent += static_cast<std::size_t>(written);
  }
  ::shutdown(ends[1], SHUT_WR);
  const service::RequestLimits limits{.maxBytes = kMaxRequest, .idleLimit = std::chrono::milliseconds(1000)};
  auto request = service::readRequest(ends[0], limits);
  ::close(ends[0]);
  ::close(ends[1]);
  FUZZ_CHECK(request.has_value(), "a request whose sender closed is always read");
  FUZZ_CHECK(request->text.size() <= kMaxRequest, "a request stays within its cap");
  if (request->end != service::RequestEnd::Whole) return 0;
  if (auto command = service::decodeCommand(request->text)) checkReplies(*command);
  return 0;
}
