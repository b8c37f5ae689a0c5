#pragma once
// The command protocol: one request per connection, a closed set of
// commands, replies as JSON objects of strings.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "service/core_runner.h"
#include "service/request_reader.h"

namespace service {

struct PipeCommand {
  std::string Cmd;
  std::string ConfigPath;
  std::string ConfigData;
  std::string SingboxPath;
};

// A JSON object whose known members are strings; unknown members ignored.
std::optional<PipeCommand> decodeCommand(std::string_view text);

std::string statusReply(std::string_view status, std::string_view message);
std::string errorReply(std::string_view message);

using ReplySink = std::function<void(const std::string&)>;

// Answers one request through `reply` (one call per reply, in order).
void handleRequest(const Request& request, CoreRunner& runner, const ReplySink& reply);

}  // namespace service
